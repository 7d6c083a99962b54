/*
 * Typed reading of a JSON document in which each value is carried with its path, so that a failure
 * names the place, what was expected and what was found. Indexing a Field by key or position gives
 * a Field with a longer path, and the typed getters check the value's kind before converting it. A
 * mismatch goes through expected(), which throws FieldError with found_text()'s description.
 * real_field() and real_fields() build on this for reals that may be infinite or NaN, which JSON
 * numbers cannot express.
 */
#include "formats/json_fields.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "experiment/number_format.hpp"
#include "experiment/usage.hpp"

namespace fringe::formats {

using json = nlohmann::json;

std::string found_text(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return value.dump();
    case json::value_t::string: {
      std::string text = value.get_ref<const std::string&>();
      // Counted in bytes: a string of 41 shows its first 40 and "...".
      if (text.size() > 40) text = text.substr(0, 40) + "...";
      return "a string \"" + experiment::one_line(text) + "\"";
    }
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    default:
      return "a value of another kind";
  }
}

// At the root the key stands alone, without a leading dot: "settings", then "settings.target" one
// level down.
std::string Field::path_of(const std::string& key) const {
  return path_.empty() ? key : path_ + "." + key;
}

void Field::expected(const std::string& what) const {
  throw FieldError((path_.empty() ? std::string("the document") : path_) + ": expected " + what +
                   ", found " + found_text(*value_));
}

const Field& Field::object() const {
  if (!value_->is_object()) expected("an object");
  return *this;
}

Field Field::operator[](const std::string& key) const {
  object();
  const auto at = value_->find(key);
  if (at == value_->end()) throw FieldError(path_of(key) + ": missing");
  return Field(*at, path_of(key));
}

// False rather than an error when the value is no object; a key holding null counts as present.
bool Field::has(const std::string& key) const {
  return value_->is_object() && value_->contains(key);
}

// Checks neither kind nor range: call size() first, which refuses anything but an array, and keep
// `i` below it.
Field Field::operator[](std::size_t i) const {
  return Field((*value_)[i], path_ + "[" + std::to_string(i) + "]");
}

std::size_t Field::size() const {
  if (!value_->is_array()) expected("an array");
  return value_->size();
}

std::string Field::string() const {
  if (!value_->is_string()) expected("a string");
  return value_->get<std::string>();
}

std::string Field::name() const {
  if (!value_->is_string() || value_->get_ref<const std::string&>().empty()) {
    expected("a name (a string, not empty)");
  }
  return value_->get<std::string>();
}

bool Field::boolean() const {
  if (!value_->is_boolean()) expected("true or false");
  return value_->get<bool>();
}

double Field::number(double least) const {
  const bool from = least > -std::numeric_limits<double>::max();
  const std::string what = from ? "a number from " + experiment::real6(least) : "a number";
  if (!value_->is_number()) expected(what);
  const double v = value_->get<double>();
  // NaN compares false with `least`, so only the finiteness test stops it.
  if (!std::isfinite(v) || v < least) expected(what);
  return v;
}

template <class T>
T Field::whole(T least, T most) const {
  std::string what = "a whole number from " + std::to_string(least);
  // The upper bound is left out of the message only for a long long whose `most` is the type's
  // maximum.
  if (!std::is_same_v<T, long long> || most != std::numeric_limits<T>::max()) {
    what += " to " + std::to_string(most);
  }
  // In the range of T first, then in the caller's: nothing is narrowed on the way.
  std::optional<T> got;
  // Must come before the is_number_integer() test, which is true for unsigned values too. For
  // whole<int>(1, 10), 4294967297 exceeds the int maximum and leaves `got` empty; a plain cast
  // would wrap it to 1 and pass.
  if (value_->is_number_unsigned()) {
    const auto v = value_->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) got = static_cast<T>(v);
  } else if (value_->is_number_integer()) {
    const auto v = value_->get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max())
        got = static_cast<T>(v);
    } else if (v >= 0) {
      // Reached only for an unsigned T, where casting -1 would give 18446744073709551615.
      got = static_cast<T>(v);
    }
  }
  if (!got || *got < least || *got > most) expected(what);
  return *got;
}

// The template's body is in this source file, so another T needs its own line here to link.
template int Field::whole<int>(int, int) const;
template long long Field::whole<long long>(long long, long long) const;
template std::uint64_t Field::whole<std::uint64_t>(std::uint64_t, std::uint64_t) const;

namespace {

// `value` (at `at`) read as a real, `note` its KEY_nonfinite word where there is one.
double real_of(const Field& at, const json* note, const std::string& note_path) {
  const json& value = at.json();
  if (value.is_number()) return value.get<double>();
  // Files of earlier versions wrote the three words in place of the number.
  const json* word = value.is_string() ? &value : value.is_null() ? note : nullptr;
  if (word == nullptr) at.expected("a number");
  if (word->is_string()) {
    const std::string& text = word->get_ref<const std::string&>();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
  }
  // Blames the value if it held the unknown word itself, otherwise the note beside the null.
  if (word == &value) at.expected("a number");
  Field(*note, note_path).expected("\"inf\", \"-inf\" or \"nan\"");
}

}  // namespace

double real_field(const Field& object, const std::string& key) {
  const Field value = object[key];
  const std::string note_key = key + "_nonfinite";
  const json* note = object.has(note_key) ? &object.json().at(note_key) : nullptr;
  return real_of(value, note, object.path_of(note_key));
}

std::vector<double> real_fields(const Field& object, const std::string& key) {
  const Field values = object[key];
  const std::string note_key = key + "_nonfinite";
  const json* notes = nullptr;
  // Notes are keyed by decimal index: [1.5, null] with {"1": "inf"} reads as 1.5 and infinity. A
  // null without a note is refused.
  if (object.has(note_key)) {
    notes = &object[note_key].object().json();
  }
  std::vector<double> out;
  out.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string index = std::to_string(i);
    const json* note = notes != nullptr && notes->contains(index) ? &notes->at(index) : nullptr;
    out.push_back(real_of(values[i], note, object.path_of(note_key) + "." + index));
  }
  return out;
}

}  // namespace fringe::formats
