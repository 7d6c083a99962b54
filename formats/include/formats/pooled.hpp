// Instance 0 of a function against its moved instances: the runs of every (function, n)
// pooled into two groups, instance 0 and instances >= 1, for the text report.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "experiment/statistics.hpp"
#include "formats/layer.hpp"
#include "formats/output.hpp"

namespace fringe::formats {

// The runs of one function at one n on instance 0, or on all of its instances >= 1 in the
// experiment.
struct InstancePool {
  std::string name;
  int n = 0;
  long long first = 0, last = 0;  // smallest and largest instance pooled
  int instances = 0;              // plans pooled
  int runs = 0;
  int successes = 0;  // runs that reached their instance's target
  experiment::Spread error;  // final best fitness - the instance's f*, over every pooled run
};

// The pools of `report`, in the order their functions and n first appear (instance 0 first,
// as plans list instances in ascending order). Empty unless some function and n was run on more
// than one instance.
std::vector<InstancePool> instance_pools(const Report& report);

// The pools as an aligned table under a heading; nothing when there are none.
void write_instance_pools(std::ostream& out, const Report& report);

}  // namespace fringe::formats
