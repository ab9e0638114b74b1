// Timings of the settings model over the project's table set: the first load of a
// device's pages (Update(1)) and one scan request. Run on demand, not a test.
#include <benchmark/benchmark.h>

#include <Brask/Brask.h>

#include "ModelFixture.h"
#include "WrapUIController.h"

using namespace rbntest;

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

void BM_FirstLoad(benchmark::State& state) {
  ModelEnv env;
  const Model& m = kModels[state.range(0)];
  state.SetLabel(m.table);
  for (auto _ : state) {
    state.PauseTiming();
    UIControllerHandle h = prepare(env, m);
    if (!h) {
      state.SkipWithError("model not prepared");
      break;
    }
    state.ResumeTiming();
    const bool ok = UIController_Update(h, 1) == 1;
    state.PauseTiming();
    discard(h);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("Update(1) failed");
      break;
    }
  }
}
BENCHMARK(BM_FirstLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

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
  for (auto _ : state) {
    if (UIController_GetScanningParam(h, p) != 1) {
      state.SkipWithError("request failed");
      break;
    }
  }
  DELETE_SM_SCAN_PARAM(&p);
  discard(h);
}
BENCHMARK(BM_ScanRequest)->Arg(3301)->Arg(3307)->Arg(3338)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
