/*
 * Builds the table of named test functions and turns a name, an n and an instance number into a
 * Problem that can be evaluated or run. The rows are built once from the catalogue, the suite and
 * the bbob functions, and each recipe row is paired with a kernel, two function pointers compiled
 * for one function and one move. The Problem constructor finds the row, checks the arguments and
 * draws shift, offset and rotation from a stream keyed by name, n and instance. Evaluation then
 * dispatches to the plain function for instance 0 of a recipe row, and otherwise to the kernel.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <fringe/problem.hpp>
#include <fringe/random.hpp>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace fringe {

namespace {

// A catalogue function in the form the kernels call: z, n (unused), the run's stream (used
// only by MV_f44).
template <auto F>
struct ModelForm {
  static double f(const double* z, int, RandomStream& rng) {
    // Catalogue functions come with two signatures, and the call is picked at compile time. One
    // that takes no stream leaves rng untouched, so it uses up none of the run's draws.
    if constexpr (std::is_invocable_v<decltype(F), const double*, RandomStream&>) {
      return F(z, rng);
    } else {
      (void)rng;
      return F(z);
    }
  }
};

// A suite function in the same form.
template <ScalableFunction F>
struct SuiteForm {
  static double f(const double* z, int n, RandomStream&) { return F(z, n); }
};

// f(m + Q (x - o)) + c, or its shifted or wrapped form, as the recipe in problem.hpp states.
template <class Form, InstanceMove Move>
double moved_evaluate(const InstanceData& d, const double* x, double* work, RandomStream& rng) {
  const int n = d.n;
  const double* o = d.shift.data();
  const double* m = d.anchor.data();
  double* z = work;
  if constexpr (Move == InstanceMove::rotate) {
    double* y = work + n;
    for (int i = 0; i < n; ++i) y[i] = x[i] - o[i];
    for (int i = 0; i < n; ++i) z[i] = 0;
    // Column by column: every z_i still sums its terms in ascending j, and the inner loop
    // has no dependence between iterations.
    const double* q = d.rotation.data();
    for (int j = 0; j < n; ++j) {
      const double yj = y[j];
      const double* column = q + static_cast<std::size_t>(j) * static_cast<std::size_t>(n);
      for (int i = 0; i < n; ++i) z[i] += column[i] * yj;
    }
    for (int i = 0; i < n; ++i) z[i] = m[i] + z[i];
  } else {
    for (int i = 0; i < n; ++i) z[i] = m[i] + (x[i] - o[i]);
    if constexpr (Move == InstanceMove::wrap) {
      // One width is enough while x, o and m lie in the box, since x - o is then at most one width
      // either way. With the box [0, 10], m = 2, o = 8 and x = 1, z is 2 - 7 = -5, which becomes
      // 5.
      const double width = d.upper - d.lower;
      for (int i = 0; i < n; ++i) {
        if (z[i] < d.lower) {
          z[i] += width;
        } else if (z[i] > d.upper) {
          z[i] -= width;
        }
      }
    }
  }
  // At x = o the argument is m in each of the branches above, so the moved function takes the
  // plain minimum plus the offset there.
  return Form::f(z, n, rng) + d.offset;
}

// run_ydse on the moved function, which it calls directly; the scratch is the run's own.
template <class Form, InstanceMove Move>
RunResult moved_run(const InstanceData& d, const RunSettings& settings, RandomStream& rng) {
  // The caller's settings are const, so a copy carries coordinates_read, by which
  // validate_run_settings refuses a Dim smaller than what the kernel reads.
  RunSettings checked = settings;
  checked.coordinates_read = d.n;
  std::vector<double> work(2 * static_cast<std::size_t>(d.n));
  double* w = work.data();
  return run_ydse(
      [&d, w](const double* x, RandomStream& r) { return moved_evaluate<Form, Move>(d, x, w, r); },
      checked, rng);
}

template <class Form, InstanceMove Move>
constexpr detail::MovedKernel kernel() {
  return {&moved_evaluate<Form, Move>, &moved_run<Form, Move>};
}

struct ModelRow {
  std::string_view name;
  InstanceMove move;
  std::string_view scalable_form;
  detail::MovedKernel kernel;
  detail::MovedKernel unrotated;  // m + (x - o), for shifted_NAME
  std::string_view other_landscape;
};

template <auto F, InstanceMove Move>
constexpr ModelRow model_row(std::string_view name, std::string_view scalable_form = {},
                             std::string_view other_landscape = {}) {
  return {name,
          Move,
          scalable_form,
          kernel<ModelForm<F>, Move>(),
          kernel<ModelForm<F>, InstanceMove::shift>(),
          other_landscape};
}

constexpr auto rotate = InstanceMove::rotate;
constexpr auto shift = InstanceMove::shift;

// The catalogue's rows in catalogue order. Functions of the distance to their minimiser
// only shift (a rotation changes nothing); Michalewicz, defined on its box only, wraps.
constexpr ModelRow kModelRows[] = {
    model_row<UF_f1, rotate>("UF_f1"),
    model_row<UF_f2, rotate>("UF_f2"),
    model_row<UF_f4, rotate>("UF_f4"),
    model_row<UF_f7, rotate>("UF_f7"),
    model_row<UF_f9, rotate>("UF_f9"),
    model_row<MF_f5, rotate>("MF_f5"),
    model_row<MF_f6, rotate>("MF_f6"),
    model_row<MF_f7, rotate>("MF_f7"),
    model_row<MF_f18, rotate>("MF_f18"),
    model_row<MF_f21, rotate>("MF_f21"),
    model_row<UV_f14, shift>("UV_f14", "sphere"),
    model_row<UV_f16, rotate>("UV_f16", "schwefel_2_22"),
    model_row<UV_f20, rotate>("UV_f20", "dixon_price"),
    model_row<MV_f29, rotate>("MV_f29", "rastrigin"),
    model_row<MV_f36, shift>("MV_f36", "salomon"),
    model_row<MV_f38, rotate>("MV_f38", "griewank"),
    model_row<MV_f40, rotate>("MV_f40"),
    model_row<MV_f43, InstanceMove::wrap>(
        "MV_f43", {},
        "its moved instances wrap the box around, so that its two edges meet inside it"),
    model_row<MV_f44, rotate>("MV_f44"),
};

struct SuiteRow {
  std::string_view name;
  InstanceMove move;
  ScalableFunction moved;  // the function the kernel moves: SuiteEntry::moved
  detail::MovedKernel kernel;
  detail::MovedKernel unrotated;  // m + (x - o), for shifted_NAME
  std::string_view other_landscape;
};

// The function pointer and both kernels come from the same F, so when build_rows compares moved
// with the suite entry it checks the kernels too.
template <ScalableFunction F, InstanceMove Move>
constexpr SuiteRow suite_row(std::string_view name, std::string_view other_landscape = {}) {
  return {name,
          Move,
          F,
          kernel<SuiteForm<F>, Move>(),
          kernel<SuiteForm<F>, InstanceMove::shift>(),
          other_landscape};
}

// The suite's rows in suite order; the move agrees with SuiteEntry::rotated and the function
// with SuiteEntry::moved (checked when the rows are built).
constexpr SuiteRow kSuiteRows[] = {
    suite_row<sphere, shift>("sphere"),
    suite_row<ellipsoid, rotate>("ellipsoid"),
    suite_row<rastrigin, rotate>("rastrigin"),
    suite_row<rosenbrock, rotate>("rosenbrock"),
    suite_row<ackley, rotate>("ackley"),
    suite_row<griewank, rotate>("griewank"),
    suite_row<schwefel_penalised, rotate>(
        "schwefel",
        "instance 0 is CEC's bounded form, its moved instances Schwefel's terms with a penalty "
        "outside [-500, 500]^n"),
    suite_row<levy, rotate>("levy"),
    suite_row<styblinski_tang, rotate>("styblinski_tang"),
    suite_row<zakharov, rotate>("zakharov"),
    suite_row<bent_cigar, rotate>("bent_cigar"),
    suite_row<discus, rotate>("discus"),
    suite_row<sharp_ridge, rotate>("sharp_ridge"),
    suite_row<different_powers, rotate>("different_powers"),
    suite_row<dixon_price, rotate>("dixon_price"),
    suite_row<schwefel_2_22, rotate>("schwefel_2_22"),
    suite_row<salomon, shift>("salomon"),
};

// A bbob row's evaluation: COCO's problem, held in the instance's data.
double bbob_evaluate(const InstanceData& d, const double* x, double* work, RandomStream&) {
  // d.offset is not added here, unlike in moved_evaluate: the value goes back as the bbob problem
  // gives it.
  return d.bbob->evaluate(x, work);
}

RunResult bbob_run(const InstanceData& d, const RunSettings& settings, RandomStream& rng) {
  RunSettings checked = settings;
  checked.coordinates_read = d.n;
  std::vector<double> work(d.bbob->work_size());
  double* w = work.data();
  // The candidates of an iteration in one call, their rotations applied to several at once.
  struct Batched {
    const BbobProblem& problem;
    double* w;
    std::vector<double> batch_work;
    double operator()(const double* x, RandomStream&) const { return problem.evaluate(x, w); }
    void batch(const double* x, int count, double* values) {
      problem.evaluate_batch(x, static_cast<std::size_t>(count), values, batch_work.data());
    }
  };
  Batched objective{*d.bbob, w, std::vector<double>(d.bbob->batch_work_size())};
  return run_ydse(objective, checked, rng);
}

constexpr detail::MovedKernel kBbobKernel{&bbob_evaluate, &bbob_run};

// The rows hold views into text, and the one-move rows hold pointers into rows, so neither may be
// rebuilt afterwards. text is a deque because growing at its end leaves the stored strings in
// place; a vector would move short strings, whose characters can sit inside the object, and leave
// the views dangling.
struct Rows {
  std::vector<ProblemRow> rows;
  std::vector<const detail::MovedKernel*> kernels;  // parallel to rows
  std::vector<ProblemRow> one_move;                 // shifted_NAME, rotated_NAME, ...
  std::vector<const detail::MovedKernel*> one_move_kernels;  // parallel to one_move
  std::vector<ProblemRow> bbob;                              // every one runs kBbobKernel
  std::deque<std::string> text;  // the one-move rows' names and usual names
};

// shifted_NAME and rotated_NAME of every row that rotates: `unrotated[i]` is row i's kernel
// without its rotation.
void add_one_move_rows(Rows& r, const std::vector<const detail::MovedKernel*>& unrotated) {
  const auto kept = [&r](std::string s) -> std::string_view { return r.text.emplace_back(s); };
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const ProblemRow& plain = r.rows[i];
    if (plain.move != rotate) continue;
    const std::string name(plain.name), known(plain.known_as);
    const std::string form(plain.scalable_form);
    // Shifted comes first, then rotated: one_move_rows_of walks the list in steps of two and
    // relies on this order.
    for (const bool shifted : {true, false}) {
      const char* kind = shifted ? "shifted" : "rotated";
      ProblemRow row = plain;
      row.name = kept(kind + ("_" + name));
      row.known_as = kept(known + ", " + kind + " only");
      row.move = shifted ? shift : InstanceMove::rotate_in_place;
      // The suggested form gets the same prefix, so shifted_MV_f29 points to shifted_rastrigin.
      // That row exists only because rastrigin itself rotates in the suite.
      row.scalable_form = form.empty() ? std::string_view() : kept(kind + ("_" + form));
      row.plain = &plain;  // r.rows is complete: its elements stay where they are
      r.one_move.push_back(row);
      // The rotated row reuses the full kernel of its plain row. Its minimiser stays in place
      // because the Problem constructor sets the shift equal to the anchor.
      r.one_move_kernels.push_back(shifted ? unrotated[i] : r.kernels[i]);
    }
  }
}

Rows build_rows() {
  Rows r;
  const auto model = catalogue();
  const auto scalable = suite();
  if (model.size() != std::size(kModelRows) || scalable.size() != std::size(kSuiteRows)) {
    throw std::logic_error("problem rows: the kernel tables do not match the catalogue");
  }
  std::vector<const detail::MovedKernel*> unrotated;
  for (std::size_t i = 0; i < model.size(); ++i) {
    const CatalogueEntry& e = model[i];
    const ModelRow& k = kModelRows[i];
    // The tables are joined by index, so a reordered catalogue would otherwise pair a name with
    // another function's kernel.
    if (e.name != k.name) throw std::logic_error("problem rows: catalogue order changed");
    r.rows.push_back({e.name,
                      e.known_as,
                      false,
                      e.coordinates,
                      e.coordinates,
                      e.lower,
                      e.upper,
                      e.noisy,
                      k.move,
                      e.note,
                      {},
                      k.scalable_form,
                      &e,
                      nullptr,
                      nullptr,
                      nullptr,
                      k.other_landscape});
    r.kernels.push_back(&k.kernel);
    unrotated.push_back(&k.unrotated);
  }
  for (std::size_t i = 0; i < scalable.size(); ++i) {
    const SuiteEntry& e = scalable[i];
    const SuiteRow& k = kSuiteRows[i];
    if (e.name != k.name || e.rotated != (k.move == rotate) || e.moved != k.moved) {
      throw std::logic_error("problem rows: suite order, rotation or moved form changed");
    }
    r.rows.push_back({e.name,
                      e.known_as,
                      true,
                      e.min_n,
                      e.max_n,
                      e.lower,
                      e.upper,
                      false,
                      k.move,
                      e.note,
                      e.source,
                      {},
                      nullptr,
                      &e,
                      nullptr,
                      nullptr,
                      k.other_landscape});
    r.kernels.push_back(&k.kernel);
    unrotated.push_back(&k.unrotated);
  }
  // Has to come after both loops, because the new rows store pointers to elements of r.rows and a
  // later push_back could reallocate them.
  add_one_move_rows(r, unrotated);
  for (const BbobFunction& f : bbob_functions()) {
    r.bbob.push_back({f.name,
                      f.known_as,
                      true,
                      kBbobMinDimension,
                      kBbobMaxDimension,
                      kBbobLower,
                      kBbobUpper,
                      false,
                      InstanceMove::coco,
                      {},
                      "[BBOB] as COCO builds it",
                      {},
                      nullptr,
                      nullptr,
                      &f});
  }
  return r;
}

const Rows& rows() {
  static const Rows table = build_rows();
  return table;
}

// Where the row named `name` is, and the kernel its moved instances evaluate with; a null
// row when no row of the recipe has that name.
struct Found {
  const ProblemRow* row = nullptr;
  const detail::MovedKernel* kernel = nullptr;
};

// Names are compared exactly, case included. The bbob rows are left to lookup_problem_row, so a
// null row here does not by itself mean that the name is unknown.
Found find_row(std::string_view name) {
  const Rows& r = rows();
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    if (r.rows[i].name == name) return {&r.rows[i], r.kernels[i]};
  }
  for (std::size_t i = 0; i < r.one_move.size(); ++i) {
    if (r.one_move[i].name == name) return {&r.one_move[i], r.one_move_kernels[i]};
  }
  return {};
}

constexpr std::string_view kOneMovePrefixes[] = {"shifted_", "rotated_"};

// The name without a one-move row's prefix, or empty when it has none.
std::string_view one_move_base(std::string_view name) {
  for (const std::string_view prefix : kOneMovePrefixes) {
    if (name.starts_with(prefix)) return name.substr(prefix.size());
  }
  return {};
}

// std::tolower is undefined for negative values other than EOF, and a plain char outside ASCII can
// be negative, hence the cast.
char lower_case(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equal_folded(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal is given no end for b and could read past it.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower_case(x) == lower_case(y);
         });
}

bool contains_folded(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [](char a, char b) { return lower_case(a) == lower_case(b); }) != text.end();
}


// Step 5 of the recipe: Q column-major.
std::vector<double> draw_rotation(int n, InstanceStream& stream) {
  // Starts from the identity and applies one random Householder reflection per step, on trailing
  // blocks that grow from 2 by 2 to n by n. Each step draws as many near-normals as its block is
  // wide and one last draw picks a sign, so n = 3 takes 2 + 3 + 1 = 6 draws. The order of the
  // draws is part of the result: changing it changes the rotated instances.
  const std::size_t size = static_cast<std::size_t>(n);
  std::vector<double> q(size * size, 0.0);
  for (std::size_t i = 0; i < size; ++i) q[i * size + i] = 1;
  std::vector<double> v(size);
  for (int j = n - 2; j >= 0; --j) {
    const std::size_t first = static_cast<std::size_t>(j);
    const std::size_t m = size - first;
    double norm2 = 0;
    for (std::size_t i = 0; i < m; ++i) {
      v[i] = stream.near_normal();
      norm2 += v[i] * v[i];
    }
    // Taking the sign of v[0] keeps the addition of the norm from cancelling digits. For a drawn
    // (3, 4) the norm is 5, v becomes (8, 4) and b = 80; reflecting (3, 4) itself gives t = 40,
    // scale = 1 and (-5, 0).
    const double s = v[0] >= 0 ? 1.0 : -1.0;
    v[0] += s * std::sqrt(norm2);
    double b = 0;
    for (std::size_t i = 0; i < m; ++i) b += v[i] * v[i];
    // Earlier columns are still identity columns with zeros in the rows touched here, so the
    // reflection would leave them unchanged.
    for (std::size_t c = first; c < size; ++c) {
      double* column = q.data() + c * size + first;
      double t = 0;
      for (std::size_t i = 0; i < m; ++i) t += v[i] * column[i];
      const double scale = 2 * t / b;
      for (std::size_t i = 0; i < m; ++i) column[i] -= scale * v[i];
    }
    if (s > 0) {
      // With s = 1 the drawn vector lands on the negative axis, as (-5, 0) above. Negating the
      // block's first row makes it (5, 0), so the sign chosen for accuracy does not show in Q.
      for (std::size_t c = first; c < size; ++c) q[c * size + first] = -q[c * size + first];
    }
  }
  if (stream.near_normal() < 0) {
    // Negates the last row; for n = 1 this is the only step and Q is 1 or -1.
    for (std::size_t c = 0; c < size; ++c) q[c * size + size - 1] = -q[c * size + size - 1];
  }
  return q;
}

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

}  // namespace

// Counts the insertions, deletions and substitutions that turn a into b, ignoring case, with a
// single row of the usual table. diagonal saves the previous row's value at j - 1 before it is
// overwritten. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance is 1.
int edit_distance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      const int substitute = diagonal + (lower_case(a[i - 1]) == lower_case(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::span<const ProblemRow> problem_rows() noexcept { return rows().rows; }

std::span<const ProblemRow> bbob_problem_rows() noexcept { return rows().bbob; }

std::span<const ProblemRow> one_move_rows() noexcept { return rows().one_move; }

// Matches by address and not by name, so row must be an element of problem_rows() itself; a copy
// finds nothing. Rows that do not rotate have no pair either.
OneMoveRows one_move_rows_of(const ProblemRow& row) noexcept {
  const auto& all = rows().one_move;
  for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
    if (all[i].plain == &row) return {&all[i], &all[i + 1]};
  }
  return {};
}

const ProblemRow* lookup_problem_row(std::string_view name) noexcept {
  if (const ProblemRow* row = find_row(name).row) return row;
  for (const ProblemRow& row : rows().bbob) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// Tries three searches and returns from the first that finds something: the same name in another
// case, then typed as part of a name or usual name, then the least edit distance. Within each,
// names come in table order up to limit.
std::vector<std::string> nearest_problem_names(std::string_view typed, std::size_t limit) {
  std::vector<std::string> names;
  // A one-move row's name is most likely another of them mistyped.
  std::vector<ProblemRow> all(rows().one_move.begin(), rows().one_move.end());
  if (one_move_base(typed).empty()) {
    all = rows().rows;
    all.insert(all.end(), rows().bbob.begin(), rows().bbob.end());
  }
  for (const ProblemRow& row : all) {
    if (equal_folded(row.name, typed) && names.size() < limit) names.emplace_back(row.name);
  }
  if (!names.empty()) return names;
  if (typed.size() >= 3) {
    for (const ProblemRow& row : all) {
      if ((contains_folded(row.known_as, typed) || contains_folded(row.name, typed)) &&
          names.size() < limit) {
        names.emplace_back(row.name);
      }
    }
    if (!names.empty()) return names;
  }
  // -1 means nothing seen yet. A strictly closer name empties the list and ties are appended, so
  // distances 3, 2, 2 leave the last two.
  int best = -1;
  for (const ProblemRow& row : all) {
    const int d = edit_distance(typed, row.name);
    if (best < 0 || d < best) {
      best = d;
      names.clear();
    }
    if (d == best && names.size() < limit) names.emplace_back(row.name);
  }
  return names;
}

// Expects a name that lookup has already failed to find. A one-move prefix on a known base then
// means that the base has no such row, so the move is explained instead: rotated_sphere gets the
// shifted-only sentence, rotated_MV_f43 the wrap one.
std::string unknown_name_hint(std::string_view typed) {
  if (const ProblemRow* base = lookup_problem_row(one_move_base(typed))) {
    const std::string plain(base->name);
    if (base->move == InstanceMove::coco) return " (" + plain + "'s instances are COCO's own)";
    if (base->move == InstanceMove::wrap) {
      return " (" + plain + "'s instances wrap the box and never rotate)";
    }
    return " (" + plain + "'s instances never rotate: its instances 1 and up are " + plain +
           " shifted only)";
  }
  const std::vector<std::string> near = nearest_problem_names(typed);
  if (near.empty()) return {};
  std::string hint = " (did you mean ";
  for (std::size_t i = 0; i < near.size(); ++i) hint += (i ? ", " : "") + near[i];
  return hint + "?)";
}

// Mixing before k enters keeps n = 2, k = 3 apart from n = 3, k = 2, which a single xor of name, n
// and k would merge. A change to this formula redraws the recipe's moved instances.
std::uint64_t instance_key(std::string_view name, int n, long long k) noexcept {
  const std::uint64_t h = InstanceStream::mix(fnv1a64(name) ^ static_cast<std::uint64_t>(n));
  return InstanceStream::mix(h ^ static_cast<std::uint64_t>(k));
}

// The first lookup only singles out the bbob rows; find_row then also supplies the kernel. Bad
// arguments are refused before any instance data is allocated, and data_ is set last, once the
// data is complete.
Problem::Problem(std::string_view name, int n, long long instance)
    : row_(nullptr), kernel_(nullptr), n_(n), instance_(instance), minimum_(0), tolerance_(0) {
  const ProblemRow* found = lookup_problem_row(name);
  if (found != nullptr && found->bbob != nullptr) {
    BbobProblem problem(found->bbob->id, n, instance);  // refuses an n or k COCO has not
    auto data = std::make_shared<InstanceData>();
    data->n = n;
    data->lower = found->lower;
    data->upper = found->upper;
    data->bbob.emplace(std::move(problem));
    data->offset = data->bbob->fopt();
    row_ = found;
    kernel_ = &kBbobKernel;
    minimum_ = data->bbob->best_value();
    // f(x*) is f* but for f20, whose reported optimum COCO rounds away from its minimiser.
    tolerance_ = (found->bbob->id == 20 ? 1e-12 : 4 * std::numeric_limits<double>::epsilon()) *
                 std::max(1.0, std::fabs(minimum_));
    data_ = std::move(data);
    return;
  }
  const Found recipe = find_row(name);
  if (recipe.row == nullptr) {
    refuse("unknown function '" + std::string(name) + "'" + unknown_name_hint(name));
  }
  row_ = recipe.row;
  kernel_ = recipe.kernel;
  const ProblemRow& row = *row_;
  // Whose recipe the instances follow: the row itself, or for a one-move row its plain row.
  const ProblemRow& own = row.plain != nullptr ? *row.plain : row;
  const std::string label(row.name);
  if (!row.scalable && n != row.min_n) {
    std::string message = label + " reads " + std::to_string(row.min_n) +
                          " coordinates, so n must be " + std::to_string(row.min_n) + ", got " +
                          std::to_string(n);
    if (!row.scalable_form.empty()) {
      message += "; for other n use the scalable row " + std::string(row.scalable_form);
    } else {
      message += "; the suite has no scalable form of it";
    }
    refuse(message);
  }
  if (n < row.min_n) {
    refuse(label + " needs n >= " + std::to_string(row.min_n) + ", got " + std::to_string(n));
  }
  if (n > row.max_n) {
    refuse(label + " takes n up to " + std::to_string(row.max_n) + ", got " + std::to_string(n));
  }
  if (instance < 0) refuse("instance must be 0 or more, got " + std::to_string(instance));
  if (instance == 0 && row.plain != nullptr) {
    refuse(label + " has instances from 1 (its instance 0 would be " + std::string(own.name) +
           " itself), got 0");
  }

  auto data = std::make_shared<InstanceData>();
  data->n = n;
  data->lower = row.lower;
  data->upper = row.upper;
  data->anchor.resize(static_cast<std::size_t>(n));
  double row_tolerance = 0;
  if (row.model != nullptr) {
    std::copy_n(row.model->minimiser.begin(), n, data->anchor.begin());
    minimum_ = row.model->minimum;
    row_tolerance = row.model->tolerance;
  } else {
    row.suite->minimiser(n, data->anchor.data());
    minimum_ = row.suite->minimum(n);
    // The suite's tolerance is scaled by n, so it grows with the dimension, while a model row's is
    // taken as it is.
    row_tolerance = row.suite->tolerance * n;
  }
  tolerance_ = row_tolerance;
  // Instance 0 keeps an empty shift and rotation. That works because evaluate, run and minimiser
  // treat it apart and do not read them.
  if (instance > 0) {
    // The key uses the plain row's name, so ackley, shifted_ackley and rotated_ackley draw the
    // same numbers for equal n and instance. The shift is drawn even for a row that overwrites it
    // below, so that the rotation starts at the same place in the stream.
    InstanceStream stream(instance_key(own.name, n, instance));
    data->shift.resize(static_cast<std::size_t>(n));
    // o stays a tenth of the width away from either edge: in the box [-5, 5] a draw of 0 gives -4,
    // 0.5 gives 0 and 1 would give 4.
    for (double& o : data->shift)
      o = row.lower + (0.1 + 0.8 * stream.uniform()) * (row.upper - row.lower);
    // draw runs from 0 to 12800, so the offset is a multiple of 1/64 between -100 and 100, which a
    // double holds exactly. A draw of 6432 gives 32 / 64 = 0.5.
    const long long draw = static_cast<long long>(stream.next() % 12801u);
    data->offset = static_cast<double>(draw - 6400) / 64;
    // Drawn last, so a shift-only row, which skips this, still shares its plain row's shift and
    // offset.
    if (row.move == InstanceMove::rotate || row.move == InstanceMove::rotate_in_place) {
      data->rotation = draw_rotation(n, stream);
    }
    // Turned about the plain function's minimiser: o is m, which stays x*.
    if (row.move == InstanceMove::rotate_in_place) data->shift = data->anchor;
    minimum_ = minimum_ + data->offset;
    // The offset's addition rounds the moved values and f* alike.
    tolerance_ = row_tolerance +
                 4 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(minimum_));
  }
  data_ = std::move(data);
}

// A moved instance has its minimiser at the shift, where the argument becomes the anchor. The span
// must not outlive the instance data.
std::span<const double> Problem::minimiser() const noexcept {
  if (data_->bbob) return data_->bbob->optimum();
  return instance_ == 0 ? std::span<const double>(data_->anchor)
                        : std::span<const double>(data_->shift);
}

std::size_t Problem::batch_work_size() const noexcept {
  return data_->bbob ? data_->bbob->batch_work_size() : work_size();
}

void Problem::evaluate_batch(const double* x, std::size_t count, double* values, double* work,
                             RandomStream& rng) const {
  if (data_->bbob) return data_->bbob->evaluate_batch(x, count, values, work);
  const auto n = static_cast<std::size_t>(n_);
  // Positions lie one after another, n reals each. Their ascending order matters for a function
  // that draws from rng.
  for (std::size_t p = 0; p < count; ++p) values[p] = evaluate(x + p * n, work, rng);
}

double Problem::evaluate(const double* x, double* work, RandomStream& rng) const {
  // A bbob row has neither a model nor a suite entry, so it takes the kernel whatever its instance
  // number. The plain functions called for instance 0 need no work buffer.
  if (instance_ > 0 || row_->bbob != nullptr) return kernel_->evaluate(*data_, x, work, rng);
  if (row_->model != nullptr) return row_->model->evaluate(x, rng);
  return row_->suite->evaluate(x, n_);
}

RunResult Problem::run(const RunSettings& settings, RandomStream& rng) const {
  // Requires equality because the coordinates_read check alone would let a larger Dim through, and
  // a kernel built for n would ignore the extra coordinates.
  if (settings.Dim != n_) {
    refuse(std::string(row_->name) + " with n = " + std::to_string(n_) + ": settings.Dim must be " +
           std::to_string(n_) + ", got " + std::to_string(settings.Dim));
  }
  if (instance_ > 0 || row_->bbob != nullptr) return kernel_->run(*data_, settings, rng);
  if (row_->model != nullptr) return row_->model->run(settings, rng);
  return row_->suite->run(settings, rng);
}

void ProblemEvaluator::batch(std::span<const double> x, std::span<double> values,
                             RandomStream& rng) {
  const auto n = static_cast<std::size_t>(problem_.n());
  // Only raw pointers are passed on from here, so the sizes have to agree now: three values with n
  // = 2 need six reals.
  if (x.size() != values.size() * n) {
    throw std::invalid_argument(
        std::string(problem_.name()) + ": " + std::to_string(values.size()) + " positions of " +
        std::to_string(n) + " reals are " + std::to_string(values.size() * n) + " reals, got " +
        std::to_string(x.size()));
  }
  problem_.evaluate_batch(x.data(), values.size(), values.data(), work_.data(), rng);
}

double ProblemEvaluator::operator()(std::span<const double> x, RandomStream& rng) {
  if (x.size() != static_cast<std::size_t>(problem_.n())) {
    throw std::invalid_argument(std::string(problem_.name()) + ": a position of " +
                                std::to_string(problem_.n()) + " reals is needed, got " +
                                std::to_string(x.size()));
  }
  return problem_.evaluate(x.data(), work_.data(), rng);
}

}  // namespace fringe
