#include <algorithm>
#include <cctype>
#include <cmath>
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
  return Form::f(z, n, rng) + d.offset;
}

// run_ydse on the moved function, which it calls directly; the scratch is the run's own.
template <class Form, InstanceMove Move>
RunResult moved_run(const InstanceData& d, const RunSettings& settings, RandomStream& rng) {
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
};

constexpr auto rotate = InstanceMove::rotate;
constexpr auto shift = InstanceMove::shift;

// The catalogue's rows in catalogue order. Functions of the distance to their minimiser
// only shift (a rotation changes nothing); Michalewicz, defined on its box only, wraps.
constexpr ModelRow kModelRows[] = {
    {"UF_f1", rotate, {}, kernel<ModelForm<UF_f1>, rotate>()},
    {"UF_f2", rotate, {}, kernel<ModelForm<UF_f2>, rotate>()},
    {"UF_f4", rotate, {}, kernel<ModelForm<UF_f4>, rotate>()},
    {"UF_f7", rotate, {}, kernel<ModelForm<UF_f7>, rotate>()},
    {"UF_f9", rotate, {}, kernel<ModelForm<UF_f9>, rotate>()},
    {"MF_f5", rotate, {}, kernel<ModelForm<MF_f5>, rotate>()},
    {"MF_f6", rotate, {}, kernel<ModelForm<MF_f6>, rotate>()},
    {"MF_f7", rotate, {}, kernel<ModelForm<MF_f7>, rotate>()},
    {"MF_f18", rotate, {}, kernel<ModelForm<MF_f18>, rotate>()},
    {"MF_f21", rotate, {}, kernel<ModelForm<MF_f21>, rotate>()},
    {"UV_f14", shift, "sphere", kernel<ModelForm<UV_f14>, shift>()},
    {"UV_f16", rotate, "schwefel_2_22", kernel<ModelForm<UV_f16>, rotate>()},
    {"UV_f20", rotate, "dixon_price", kernel<ModelForm<UV_f20>, rotate>()},
    {"MV_f29", rotate, "rastrigin", kernel<ModelForm<MV_f29>, rotate>()},
    {"MV_f36", shift, "salomon", kernel<ModelForm<MV_f36>, shift>()},
    {"MV_f38", rotate, "griewank", kernel<ModelForm<MV_f38>, rotate>()},
    {"MV_f40", rotate, {}, kernel<ModelForm<MV_f40>, rotate>()},
    {"MV_f43", InstanceMove::wrap, {}, kernel<ModelForm<MV_f43>, InstanceMove::wrap>()},
    {"MV_f44", rotate, {}, kernel<ModelForm<MV_f44>, rotate>()},
};

struct SuiteRow {
  std::string_view name;
  InstanceMove move;
  ScalableFunction moved;  // the function the kernel moves: SuiteEntry::moved
  detail::MovedKernel kernel;
};

template <ScalableFunction F, InstanceMove Move>
constexpr SuiteRow suite_row(std::string_view name) {
  return {name, Move, F, kernel<SuiteForm<F>, Move>()};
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
    suite_row<schwefel_penalised, rotate>("schwefel"),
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
  return d.bbob->evaluate(x, work);
}

RunResult bbob_run(const InstanceData& d, const RunSettings& settings, RandomStream& rng) {
  RunSettings checked = settings;
  checked.coordinates_read = d.n;
  std::vector<double> work(d.bbob->work_size());
  double* w = work.data();
  const BbobProblem& problem = *d.bbob;
  return run_ydse([&problem, w](const double* x, RandomStream&) { return problem.evaluate(x, w); },
                  checked, rng);
}

constexpr detail::MovedKernel kBbobKernel{&bbob_evaluate, &bbob_run};

struct Rows {
  std::vector<ProblemRow> rows;
  std::vector<const detail::MovedKernel*> kernels;  // parallel to rows
  std::vector<ProblemRow> bbob;                     // every one runs kBbobKernel
};

Rows build_rows() {
  Rows r;
  const auto model = catalogue();
  const auto scalable = suite();
  if (model.size() != std::size(kModelRows) || scalable.size() != std::size(kSuiteRows)) {
    throw std::logic_error("problem rows: the kernel tables do not match the catalogue");
  }
  for (std::size_t i = 0; i < model.size(); ++i) {
    const CatalogueEntry& e = model[i];
    const ModelRow& k = kModelRows[i];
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
                      nullptr});
    r.kernels.push_back(&k.kernel);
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
                      nullptr});
    r.kernels.push_back(&k.kernel);
  }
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

std::size_t row_index(std::string_view name) {
  const auto& all = rows().rows;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == name) return i;
  }
  return all.size();
}

char lower_case(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool equal_folded(std::string_view a, std::string_view b) {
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
    const double s = v[0] >= 0 ? 1.0 : -1.0;
    v[0] += s * std::sqrt(norm2);
    double b = 0;
    for (std::size_t i = 0; i < m; ++i) b += v[i] * v[i];
    for (std::size_t c = first; c < size; ++c) {
      double* column = q.data() + c * size + first;
      double t = 0;
      for (std::size_t i = 0; i < m; ++i) t += v[i] * column[i];
      const double scale = 2 * t / b;
      for (std::size_t i = 0; i < m; ++i) column[i] -= scale * v[i];
    }
    if (s > 0) {
      for (std::size_t c = first; c < size; ++c) q[c * size + first] = -q[c * size + first];
    }
  }
  if (stream.near_normal() < 0) {
    for (std::size_t c = 0; c < size; ++c) q[c * size + size - 1] = -q[c * size + size - 1];
  }
  return q;
}

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

}  // namespace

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

const ProblemRow* lookup_problem_row(std::string_view name) noexcept {
  const std::size_t i = row_index(name);
  if (i < rows().rows.size()) return &rows().rows[i];
  for (const ProblemRow& row : rows().bbob) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::vector<std::string> nearest_problem_names(std::string_view typed, std::size_t limit) {
  std::vector<std::string> names;
  std::vector<ProblemRow> all = rows().rows;
  all.insert(all.end(), rows().bbob.begin(), rows().bbob.end());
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

std::uint64_t instance_key(std::string_view name, int n, long long k) noexcept {
  const std::uint64_t h = InstanceStream::mix(fnv1a64(name) ^ static_cast<std::uint64_t>(n));
  return InstanceStream::mix(h ^ static_cast<std::uint64_t>(k));
}

Problem::Problem(std::string_view name, int n, long long instance)
    : row_(nullptr), kernel_(nullptr), n_(n), instance_(instance), minimum_(0), tolerance_(0) {
  const std::size_t index = row_index(name);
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
  if (index == rows().rows.size()) {
    std::string message = "unknown function '" + std::string(name) + "'";
    const std::vector<std::string> near = nearest_problem_names(name);
    if (!near.empty()) {
      message += " (did you mean ";
      for (std::size_t i = 0; i < near.size(); ++i) message += (i ? ", " : "") + near[i];
      message += "?)";
    }
    refuse(message);
  }
  row_ = &rows().rows[index];
  kernel_ = rows().kernels[index];
  const ProblemRow& row = *row_;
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
    row_tolerance = row.suite->tolerance * n;
  }
  tolerance_ = row_tolerance;
  if (instance > 0) {
    InstanceStream stream(instance_key(row.name, n, instance));
    data->shift.resize(static_cast<std::size_t>(n));
    for (double& o : data->shift)
      o = row.lower + (0.1 + 0.8 * stream.uniform()) * (row.upper - row.lower);
    const long long draw = static_cast<long long>(stream.next() % 12801u);
    data->offset = static_cast<double>(draw - 6400) / 64;
    if (row.move == InstanceMove::rotate) data->rotation = draw_rotation(n, stream);
    minimum_ = minimum_ + data->offset;
    // The offset's addition rounds the moved values and f* alike.
    tolerance_ = row_tolerance +
                 4 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(minimum_));
  }
  data_ = std::move(data);
}

std::span<const double> Problem::minimiser() const noexcept {
  if (data_->bbob) return data_->bbob->optimum();
  return instance_ == 0 ? std::span<const double>(data_->anchor)
                        : std::span<const double>(data_->shift);
}

double Problem::evaluate(const double* x, double* work, RandomStream& rng) const {
  if (instance_ > 0 || row_->bbob != nullptr) return kernel_->evaluate(*data_, x, work, rng);
  if (row_->model != nullptr) return row_->model->evaluate(x, rng);
  return row_->suite->evaluate(x, n_);
}

RunResult Problem::run(const RunSettings& settings, RandomStream& rng) const {
  if (settings.Dim != n_) {
    refuse(std::string(row_->name) + " with n = " + std::to_string(n_) + ": settings.Dim must be " +
           std::to_string(n_) + ", got " + std::to_string(settings.Dim));
  }
  if (instance_ > 0 || row_->bbob != nullptr) return kernel_->run(*data_, settings, rng);
  if (row_->model != nullptr) return row_->model->run(settings, rng);
  return row_->suite->run(settings, rng);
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
