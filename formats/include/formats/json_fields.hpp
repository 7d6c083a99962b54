// The fields of a JSON document a user gives (a result file, the model's earlier document),
// each read by its path in the document ("runs[3].best_fitness") and refused in one line
// naming that path, what was expected and what was found instead: "runs[3].best_fitness:
// expected a number, found null". No reader lets nlohmann's own exceptions out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/layer.hpp"

namespace fringe::formats {

// A field missing or of the wrong kind: what() is "PATH: expected ..., found ..." or
// "PATH: missing".
struct FieldError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// "null", "true", "1.5", "-1", "a string \"x\"" (long ones cut short), "an object",
// "an array": a value as a refusal names what it found.
std::string found_text(const nlohmann::json& value);

// One value of a document and its path there. It refers to the value: the document must
// outlive it.
class Field {
 public:
  // The document itself: its members' paths are their keys ("settings").
  explicit Field(const nlohmann::json& document) : value_(&document) {}
  Field(const nlohmann::json& value, std::string path) : value_(&value), path_(std::move(path)) {}

  const nlohmann::json& json() const { return *value_; }
  // "runs[3].best_fitness"; empty for the document.
  const std::string& path() const { return path_; }
  // "runs[3].KEY": the path of a member of this object, whether it is there or not.
  std::string path_of(const std::string& key) const;

  // The member `key`: refused unless this is an object that has it.
  Field operator[](const std::string& key) const;
  // Whether this is an object with the member `key`.
  bool has(const std::string& key) const;
  // Element `i` of this array (i < size()).
  Field operator[](std::size_t i) const;

  // Refused (FieldError) unless this is of the kind named.
  const Field& object() const;
  // The elements of an array.
  std::size_t size() const;
  std::string string() const;
  // A string with at least one character.
  std::string name() const;
  bool boolean() const;
  // A finite number from `least`.
  double number(double least = -std::numeric_limits<double>::max()) const;
  // A whole number of type T from `least` to `most` (nothing narrowed: 1.5, 3.0 and 2^64
  // are refused where an int is due).
  template <class T>
  T whole(T least = std::numeric_limits<T>::min(), T most = std::numeric_limits<T>::max()) const;

  // Refuses in one line: "PATH: expected WHAT, found ...".
  [[noreturn]] void expected(const std::string& what) const;

 private:
  const nlohmann::json* value_;
  std::string path_;
};

// A real as the result file writes it: a number, or null with "KEY_nonfinite" beside it
// saying "inf", "-inf" or "nan" (and, in files of earlier versions, those three words as
// the value itself). `object` holds `key`.
double real_field(const Field& object, const std::string& key);

// An array of such reals: null elements are named by "KEY_nonfinite", an object mapping
// the element's index to its word.
std::vector<double> real_fields(const Field& object, const std::string& key);

extern template int Field::whole<int>(int, int) const;
extern template long long Field::whole<long long>(long long, long long) const;
extern template std::uint64_t Field::whole<std::uint64_t>(std::uint64_t, std::uint64_t) const;

}  // namespace fringe::formats
