/*
 * Lists the available test functions as aligned text tables, CSV or JSON. The three writers draw
 * on the same problem tables and share helpers for the known minimum, the instance move and, in
 * CSV and JSON, the group. The text form splits the rows over three tables with notes between
 * them, while CSV and JSON give one flat list with the bbob rows last. Minima are rounded for
 * reading in the text form, and CSV prints its numbers through real17.
 */
#include "formats/function_list.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "experiment/number_format.hpp"
#include "experiment/problems.hpp"
#include "experiment/usage.hpp"
#include "formats/layer.hpp"
#include "formats/output.hpp"
#include "numbers/numbers.hpp"

namespace fringe::formats {

using namespace fringe::experiment;

namespace {

std::string_view move_name(InstanceMove move) {
  switch (move) {
    case InstanceMove::shift:
      return "shift";
    case InstanceMove::rotate:
      return "rotate";
    case InstanceMove::wrap:
      return "wrap";
    case InstanceMove::coco:
      return "coco";
    case InstanceMove::rotate_in_place:
      return "rotate in place";
  }
  // Reached only by a value that matches none of the cases above.
  return "shift";
}

// f* of a row as the list states it: a constant, or a constant per coordinate.
struct ListedMinimum {
  // At most one of the two is set; both are empty for a bbob row, whose minimum depends on the
  // instance.
  std::optional<double> constant;
  std::optional<double> per_coordinate;
};

// The order of the tests matters: row.suite is dereferenced only when the row has neither bbob nor
// model data, so every such row must have a suite entry.
ListedMinimum listed_minimum(const ProblemRow& row) {
  if (row.bbob != nullptr) return {};  // f_opt is the instance's
  if (row.model != nullptr) return {row.model->minimum, std::nullopt};
  if (row.suite->known_per_coordinate) return {std::nullopt, row.suite->known_minimum};
  return {row.suite->known_minimum, std::nullopt};
}

std::string ten_digits(double value) { return general_text(value, 10).str(); }

std::string box_text(const ProblemRow& row) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "[" + a string.
  std::string text = "[";
  text.append(real6(row.lower)).append(", ").append(real6(row.upper)).append("]");
  return text;
}

// Sizes the columns in a first pass and prints in a second. Each character of left stands for a
// column: 'l' aligns it left, anything else or a missing character aligns it right. With "llrlrll"
// the third and fifth columns are right-aligned. Widths count bytes, so text outside ASCII would
// throw the alignment out.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                 std::string_view left) {
  std::vector<std::size_t> width;
  for (const auto& row : rows) {
    // Only ever grows, so rows may differ in length.
    width.resize(std::max(width.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Cannot go below zero, since the first pass made the width at least as large as every cell
      // in the column. In a column 6 wide, a cell of 4 characters gets 2 spaces.
      const std::string pad(width[c] - row[c].size(), ' ');
      if (c > 0) line += "  ";
      if (c < left.size() && left[c] == 'l') {
        line += row[c];
        // The last cell of a row gets no padding when left-aligned, which keeps trailing spaces
        // out of the output.
        if (c + 1 < row.size()) line += pad;
      } else {
        line += pad + row[c];
      }
    }
    out << line << '\n';
  }
}

void write_list_text(std::ostream& out) {
  // The headings are an ordinary first row, so print_table counts them in the widths. Every row
  // added later must keep their order of columns.
  std::vector<std::vector<std::string>> model{
      {"name", "usual name", "coordinates", "box", "known minimum", "instances", "scalable form"}};
  std::vector<std::vector<std::string>> scalable{
      {"name", "usual name", "n", "box", "known minimum", "instances", "source"}};
  for (const ProblemRow& row : problem_rows()) {
    const ListedMinimum m = listed_minimum(row);
    // Relies on problem_rows() holding no bbob row, for which neither value would be set. A
    // minimum of 2.5 per coordinate reads "2.5 n", to be multiplied by the dimension.
    const std::string minimum =
        m.constant ? ten_digits(*m.constant) : ten_digits(*m.per_coordinate) + " n";
    if (row.scalable) {
      scalable.push_back({std::string(row.name), std::string(row.known_as),
                          std::to_string(row.min_n) + "-" + std::to_string(row.max_n),
                          box_text(row), minimum, std::string(move_name(row.move)),
                          std::string(row.source)});
    } else {
      // A fixed-size function shows the single number min_n where a scalable one shows a range
      // such as 2-40, and a dash stands for having no scalable form.
      model.push_back({std::string(row.name), std::string(row.known_as), std::to_string(row.min_n),
                       box_text(row), minimum, std::string(move_name(row.move)),
                       row.scalable_form.empty() ? "-" : std::string(row.scalable_form)});
    }
  }
  out << "The model's functions (fixed size; --dim must be the coordinates they read):\n";
  print_table(out, model, "llrlrll");
  out << "\nScalable functions (--dim N or --dims N,M,... for any n in the range):\n";
  print_table(out, scalable, "llrlrll");
  // Has no minimum column, because f* differs between instances of these functions. Each row must
  // have its bbob data set, as the group is read through that pointer.
  std::vector<std::vector<std::string>> bbob{{"name", "usual name", "n", "box", "group"}};
  for (const ProblemRow& row : bbob_problem_rows()) {
    bbob.push_back({std::string(row.name), std::string(row.known_as),
                    std::to_string(row.min_n) + "-" + std::to_string(row.max_n), box_text(row),
                    std::string(bbob_group_name(row.bbob->group))});
  }
  out << "\nNotes on the scalable functions:\n";
  for (const SuiteEntry& e : suite()) {
    if (!e.note.empty()) out << "  " << e.name << ": " << e.note << '\n';
  }
  out << "The known minimum is exact. Runs measure errors from f*: the known minimum, but for\n"
         "schwefel and styblinski_tang the value at x* as computed (at most 1.8e-9 from it).\n";
  out << "\nEach row whose instances rotate has two more, with instances from 1: shifted_NAME\n"
         "(instance k's shift and offset, no rotation) and rotated_NAME (instance k's rotation\n"
         "and offset about NAME's minimiser, no shift); campaign --origin-check runs them.\n";
  out << "\nCOCO's bbob suite (\"bbob\" names all 24; instance k is COCO's instance k, f* its "
         "f_opt; the suite's n are 2, 3, 5, 10, 20, 40):\n";
  print_table(out, bbob, "llrll");
}

// The list's group of a row: model, scalable or bbob.
std::string_view list_group(const ProblemRow& row) {
  // The bbob test comes first, so a row with bbob data is listed as bbob whatever its scalable
  // flag says.
  return row.bbob != nullptr ? "bbob" : row.scalable ? "scalable" : "model";
}

// problem_rows(), then bbob_problem_rows().
std::vector<const ProblemRow*> listed_rows() {
  // Holds pointers into the problem tables, not copies, so the tables must outlive the list.
  std::vector<const ProblemRow*> all;
  for (const ProblemRow& row : problem_rows()) all.push_back(&row);
  for (const ProblemRow& row : bbob_problem_rows()) all.push_back(&row);
  return all;
}

// The fields below must stay in the order of this heading. Only known_as and source pass through
// csv_field; the other text is written as it stands and so must not contain commas or quotes.
void write_list_csv(std::ostream& out) {
  out << "group,name,known_as,min_n,max_n,lower,upper,minimum,minimum_per_coordinate,instances,"
         "scalable_form,source\n";
  for (const ProblemRow* listed : listed_rows()) {
    const ProblemRow& row = *listed;
    const ListedMinimum m = listed_minimum(row);
    // Of the two minimum fields, a constant minimum fills the first and a per-coordinate one the
    // second. The other stays empty but keeps its comma, so the number of fields is the same in
    // each row; a bbob row leaves both empty.
    out << list_group(row) << ',' << row.name << ',' << csv_field(row.known_as) << ',' << row.min_n
        << ',' << row.max_n << ',' << real17(row.lower) << ',' << real17(row.upper) << ','
        << (m.constant ? real17(*m.constant) : "") << ','
        << (m.per_coordinate ? real17(*m.per_coordinate) : "") << ',' << move_name(row.move) << ','
        << row.scalable_form << ',' << csv_field(row.source) << '\n';
  }
}

void write_list_json(std::ostream& out) {
  // The ordered type keeps keys in the order they are inserted, where plain nlohmann::json would
  // sort them by name.
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const ProblemRow* listed : listed_rows()) {
    const ProblemRow& row = *listed;
    const ListedMinimum m = listed_minimum(row);
    nlohmann::ordered_json item{{"group", list_group(row)}, {"name", row.name},
                                {"known_as", row.known_as}, {"min_n", row.min_n},
                                {"max_n", row.max_n},       {"lower", row.lower},
                                {"upper", row.upper}};
    // An unknown minimum is written as null, not left out, so both minimum keys are present in
    // every item. The bbob_group key, by contrast, appears only on bbob rows.
    item["minimum"] = m.constant ? nlohmann::ordered_json(*m.constant) : nullptr;
    item["minimum_per_coordinate"] =
        m.per_coordinate ? nlohmann::ordered_json(*m.per_coordinate) : nullptr;
    item["instances"] = move_name(row.move);
    item["scalable_form"] = row.scalable_form;
    item["source"] = row.source;
    if (row.bbob != nullptr) item["bbob_group"] = bbob_group_name(row.bbob->group);
    rows.push_back(std::move(item));
  }
  // The whole array is built before anything is written. dump() throws if a string is not valid
  // UTF-8, so the text in the tables must be.
  out << rows.dump(2) << '\n';
}

}  // namespace

// Any format other than csv and json, an unknown one included, gives the text list, so a caller
// that wants to reject bad names must do so first.
void write_function_list(std::ostream& out, std::string_view format) {
  if (format == "csv") {
    write_list_csv(out);
  } else if (format == "json") {
    write_list_json(out);
  } else {
    write_list_text(out);
  }
}

}  // namespace fringe::formats
