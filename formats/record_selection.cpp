/*
 * Picks one run out of a recorded experiment from the text of command-line options. It parses the
 * numbers first, narrows the objectives by name, n and instance until exactly one must remain,
 * then looks up the run index in it. Each failure goes to bad with the option to blame, and the
 * code counts on that call not returning.
 */
#include "formats/record_selection.hpp"

#include <limits>
#include <optional>
#include <vector>

#include "experiment/usage.hpp"
#include "formats/layer.hpp"
#include "numbers/numbers.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

SelectedRun select_recorded_run(const RecordedExperiment& experiment, const std::string& file,
                                const std::string& objective_name, const std::string& run_text,
                                const std::string& dim_text, const std::string& instance_text) {
  const std::optional<long long> k = parse_whole(run_text, 0, std::numeric_limits<int>::max());
  if (!k) bad("--run", run_text, "expected a run index, a whole number from 0");
  std::optional<long long> dim, instance;
  if (!dim_text.empty()) {
    dim = parse_whole(dim_text, 1, std::numeric_limits<int>::max());
    if (!dim) bad("--dim", dim_text, "expected a whole number from 1");
  }
  if (!instance_text.empty()) {
    instance = parse_whole(instance_text, 0, std::numeric_limits<long long>::max());
    if (!instance) bad("--instance", instance_text, "expected a whole number from 0");
  }
  std::vector<const RecordedObjective*> matching;
  // Set before the n and instance filters, so an unknown name is reported apart from a known name
  // at the wrong n or instance.
  bool named = false;
  for (const RecordedObjective& r : experiment.objectives) {
    if (!objective_name.empty() && r.name != objective_name) continue;
    named = true;
    if (dim && r.settings.Dim != *dim) continue;
    if (instance && r.instance != *instance) continue;
    matching.push_back(&r);
  }
  if (!named) bad("--objective", objective_name, "not recorded in " + file);
  if (matching.empty()) {
    // At least one of dim and instance is set here: with neither, each named objective would have
    // matched.
    bad(instance ? "--instance" : "--dim", instance ? instance_text : dim_text,
        "no such " + std::string(instance ? "instance" : "n") + " of " +
            (objective_name.empty() ? std::string("any objective") : objective_name) + " in " +
            file);
  }
  if (matching.size() > 1) {
    if (objective_name.empty()) {
      bad("replay", file,
          "holds " + std::to_string(matching.size()) + " objectives; name one with --objective");
    }
    bad("--objective", objective_name,
        "recorded " + std::to_string(matching.size()) + " times in " + file +
            " (at several n or instances); choose with --dim and --instance");
  }
  SelectedRun selected;
  // The result points into experiment, which must outlive it and keep its vectors unchanged.
  selected.objective = matching.front();
  for (const RecordedRun& r : selected.objective->runs) {
    // There is no break: if an index is recorded twice, the last one is taken.
    if (r.run == *k) selected.run = &r;
  }
  if (selected.run == nullptr) {
    bad("--run", run_text,
        "no such run of " + selected.objective->name + " in " + file + " (it holds " +
            std::to_string(selected.objective->runs.size()) + ")");
  }
  return selected;
}

}  // namespace fringe::formats
