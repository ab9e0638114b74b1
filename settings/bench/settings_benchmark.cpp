// Timings of the settings model over the project's table set: the first load of a device's pages
// (Update(1)) and one scan request, each beside its reference measured in the same iterations:
// the table reader answering, on its own, the very queries that the model made. Run on demand,
// not a test.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <Brask/Brask.h>
#include <Olvex/Olvex.h>

#include <chrono>
#include <string>
#include <vector>

#include "ModelFixture.h"
#include "WrapUIController.h"

using namespace rbntest;

namespace {

// ---- the model's table queries, recorded on their way to the reader ------------------------

enum class Kind { Format, Main, Values, Strings };

struct Query {
  Kind kind;
  std::string name, folder;
  int32_t mainKey = 0;
  std::vector<tagTXCommonV> conds;
  int32_t capacity = 0, capacity2 = 0;
};

std::vector<Query>* g_recording = nullptr;  // set while one call of the model is recorded

template <class F>
F realFunction(const char* symbol) {
  // The reader's own function, behind the recording one that this program defines.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

using FormatFn = int16_t (*)(const char*, const char*);
using MainFn = int16_t (*)(const char*, const char*, tagResultS*, int32_t, tagTXCommonV*, int32_t,
                           int16_t*, int16_t*);
using ValuesFn = int16_t (*)(const char*, const char*, int32_t, const tagTXCommonV*, int16_t,
                             tagTXCommonV*, int32_t);
using StringsFn = int16_t (*)(const char*, const char*, int32_t, const tagTXCommonV*, int16_t,
                              tagResultS*, int32_t);

FormatFn realFormat() {
  static FormatFn f = realFunction<FormatFn>("TXGetTableFormatType");
  return f;
}
MainFn realMain() {
  static MainFn f = realFunction<MainFn>("TXGetMainInfoBounded");
  return f;
}
ValuesFn realValues() {
  static ValuesFn f = realFunction<ValuesFn>("TXGetCategoryInfoVBounded");
  return f;
}
StringsFn realStrings() {
  static StringsFn f = realFunction<StringsFn>("TXGetCategoryInfoSBounded");
  return f;
}

void record(Kind kind, const char* name, const char* folder, int32_t mainKey = 0,
            const tagTXCommonV* conds = nullptr, int16_t nConds = 0, int32_t capacity = 0,
            int32_t capacity2 = 0) {
  if (!g_recording) return;
  Query q{kind, name ? name : "", folder ? folder : "", mainKey, {}, capacity, capacity2};
  if (conds && nConds > 0) q.conds.assign(conds, conds + nConds);
  g_recording->push_back(std::move(q));
}

// Scratch room for the replayed results (the largest any query may give).
struct Scratch {
  std::vector<tagTXCommonV> values = std::vector<tagTXCommonV>(TX_MAX_CATEGORY_VALUE_RESULTS);
  std::vector<tagResultS> strings = std::vector<tagResultS>(TX_MAX_CATEGORY_RESULTS);
};

// The recorded queries straight to the reader.
void replay(const std::vector<Query>& queries, Scratch& s) {
  for (const Query& q : queries) {
    const char* n = q.name.c_str();
    const char* f = q.folder.c_str();
    const tagTXCommonV* c = q.conds.empty() ? nullptr : q.conds.data();
    const auto nc = static_cast<int16_t>(q.conds.size());
    int16_t ns = 0, nv = 0;
    switch (q.kind) {
      case Kind::Format: realFormat()(n, f); break;
      case Kind::Main:
        realMain()(n, f, s.strings.data(), q.capacity, s.values.data(), q.capacity2, &ns, &nv);
        break;
      case Kind::Values: realValues()(n, f, q.mainKey, c, nc, s.values.data(), q.capacity); break;
      case Kind::Strings: realStrings()(n, f, q.mainKey, c, nc, s.strings.data(), q.capacity); break;
    }
  }
}

}  // namespace

// The reader's entry points as the model calls them: recorded, then passed on.
extern "C" {
int16_t TXGetTableFormatType(const char* name, const char* folder) {
  record(Kind::Format, name, folder);
  return realFormat()(name, folder);
}
int16_t TXGetMainInfoBounded(const char* name, const char* folder, tagResultS* strings,
                             int32_t stringCapacity, tagTXCommonV* values, int32_t valueCapacity,
                             int16_t* nStrings, int16_t* nValues) {
  record(Kind::Main, name, folder, 0, nullptr, 0, stringCapacity, valueCapacity);
  return realMain()(name, folder, strings, stringCapacity, values, valueCapacity, nStrings, nValues);
}
int16_t TXGetCategoryInfoVBounded(const char* name, const char* folder, int32_t mainKey,
                                  const tagTXCommonV* conds, int16_t nConds, tagTXCommonV* out,
                                  int32_t capacity) {
  record(Kind::Values, name, folder, mainKey, conds, nConds, capacity);
  return realValues()(name, folder, mainKey, conds, nConds, out, capacity);
}
int16_t TXGetCategoryInfoSBounded(const char* name, const char* folder, int32_t mainKey,
                                  const tagTXCommonV* conds, int16_t nConds, tagResultS* out,
                                  int32_t capacity) {
  record(Kind::Strings, name, folder, mainKey, conds, nConds, capacity);
  return realStrings()(name, folder, mainKey, conds, nConds, out, capacity);
}
}

namespace {

const QString kUIDir = QStringLiteral(OSTREL_TABLESET_UI_DIR);
const QString kDeviceDir = QStringLiteral(OSTREL_TABLESET_DEVICE_DIR);

struct Model {
  const char* name;
  const char* table;
  int32_t interfaceCode;
};
const Model kModels[] = {
    {"Ostrel ZQ100 series", "OVZQ100.TBL", 4720},
    {"Ostrel ZQ200 series", "OVZQ200.TBL", 4721},
    {"Ostrel ZQ90 series", "OVZQ90.TBL", 4720},
};

const std::vector<int32_t> kPages = {3301, 3302, 3303, 3304, 3305, 3306, 3307,
                                     3336, 3337, 3338, 3323, 3308};

// A model given its environment and devices, up to (not including) Update(1).
UIControllerHandle prepare(ModelEnv& env, const Model& m) {
  UIControllerHandle h = nullptr;
  if (UIController_Initialize(&h) != 1 || !giveEnvironment(h, env.settings, kPages) ||
      UIController_Update(h, 0) != 1 ||
      !registerDevices(h, env, {{m.name, kDeviceDir + "/" + m.table, kUIDir + "/OVUI007.TBL",
                                 m.interfaceCode}}))
    return nullptr;
  return h;
}

// Ends a model without writing settings, so that every load is a first load.
void discard(UIControllerHandle& h) {
  UIController_DeletePreference(h, nullptr, 0);
  UIController_Terminate(&h);
}

double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Sums of the paired timings, reported as counters: the mean milliseconds (or microseconds) of
// the road and of its reference per iteration, and their ratio.
struct Pair {
  double road = 0, reference = 0;
  void report(benchmark::State& state, size_t queries, double unit, const char* suffix) const {
    const double n = double(state.iterations());
    if (n == 0 || reference <= 0) return;
    state.counters[std::string("model_") + suffix] = road / n * unit;
    state.counters[std::string("reader_") + suffix] = reference / n * unit;
    state.counters["ratio"] = road / reference;
    state.counters["queries"] = double(queries);
  }
};

void BM_FirstLoad(benchmark::State& state) {
  ModelEnv env;
  const Model& m = kModels[state.range(0)];
  state.SetLabel(m.table);
  // One load recorded, for the reference to replay.
  std::vector<Query> queries;
  {
    UIControllerHandle h = prepare(env, m);
    g_recording = &queries;
    const bool ok = h && UIController_Update(h, 1) == 1;
    g_recording = nullptr;
    if (h) discard(h);
    if (!ok) {
      state.SkipWithError("model not loaded");
      return;
    }
  }
  Scratch scratch;
  Pair pair;
  for (auto _ : state) {
    UIControllerHandle h = prepare(env, m);
    if (!h) {
      state.SkipWithError("model not prepared");
      break;
    }
    auto start = std::chrono::steady_clock::now();
    const bool ok = UIController_Update(h, 1) == 1;
    const double road = seconds(start);
    start = std::chrono::steady_clock::now();
    replay(queries, scratch);
    const double reference = seconds(start);
    state.SetIterationTime(road);
    pair.road += road;
    pair.reference += reference;
    discard(h);
    if (!ok) {
      state.SkipWithError("Update(1) failed");
      break;
    }
  }
  pair.report(state, queries.size(), 1e3, "ms");
}
BENCHMARK(BM_FirstLoad)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ScanRequest(benchmark::State& state) {
  ModelEnv env;
  const Model& m = kModels[0];
  UIControllerHandle h = prepare(env, m);
  if (!h || UIController_Update(h, 1) != 1) {
    state.SkipWithError("model not loaded");
    return;
  }
  const int32_t page = static_cast<int32_t>(state.range(0));
  UIController_SetValue(h, 0x10002, page);
  UIController_GetValue(h, 0x1000FFFF);
  UIController_SetValue(h, 0x10007, page);
  ISM_SCAN_PARAM* p = nullptr;
  NEW_SM_SCAN_PARAM(&p);
  std::vector<Query> queries;
  g_recording = &queries;
  const bool recorded = UIController_GetScanningParam(h, p) == 1;
  g_recording = nullptr;
  Scratch scratch;
  Pair pair;
  for (auto _ : state) {
    if (!recorded) {
      state.SkipWithError("request failed");
      break;
    }
    auto start = std::chrono::steady_clock::now();
    const bool ok = UIController_GetScanningParam(h, p) == 1;
    const double road = seconds(start);
    start = std::chrono::steady_clock::now();
    replay(queries, scratch);
    const double reference = seconds(start);
    state.SetIterationTime(road);
    pair.road += road;
    pair.reference += reference;
    if (!ok) {
      state.SkipWithError("request failed");
      break;
    }
  }
  pair.report(state, queries.size(), 1e6, "us");
  DELETE_SM_SCAN_PARAM(&p);
  discard(h);
}
BENCHMARK(BM_ScanRequest)->Arg(3301)->Arg(3307)->Arg(3338)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
