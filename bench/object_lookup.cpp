// Object lookup by id in the object registry. A list linked by hand (a
// plugin's) is walked, so the cost grows with the objects in front of the
// one asked for: measured for the first, middle and last of n objects in
// one list, and for a miss (the whole registry walked). A list the kernel
// keeps (every library's) answers from its index: the same positions, whose
// cost must not grow with n.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/registry/registry.h"

namespace {

struct BenchObject {
  qvObjectHeader header;
  int payload;
};

// n brushes (type 3) with ids 1..n in one registered list.
struct Registry {
  std::vector<BenchObject> objects;
  BenchObject *list = nullptr;

  explicit Registry(int n) : objects(static_cast<size_t>(n)) {
    rt_reset_registries();
    for (int i = 0; i < n; ++i) {
      objects[static_cast<size_t>(i)].header = {3, i + 1, nullptr, nullptr, nullptr, 0};
      if (i + 1 < n) objects[static_cast<size_t>(i)].header.next = &objects[static_cast<size_t>(i) + 1].header;
    }
    list = n > 0 ? &objects[0] : nullptr;
    rt_register_object_list(&list);
  }
  ~Registry() { rt_reset_registries(); }
};

void BM_find_object(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int position = static_cast<int>(state.range(1));  // 0 first, 1 middle, 2 last, 3 missing
  Registry registry(n);
  const int32_t id = position == 0 ? 1 : position == 1 ? n / 2 : position == 2 ? n : n + 1;
  for (auto _ : state) benchmark::DoNotOptimize(rt_find_object(3, {id, nullptr}));
}
BENCHMARK(BM_find_object)->ArgsProduct({{100, 1000, 10000}, {0, 1, 2, 3}});

int32_t free_bench_object(qvVmState *, BenchObject *object) {
  delete object;
  return 0;
}

// The same n objects in a list the kernel keeps.
struct KeptRegistry {
  qvObjectListOf<BenchObject, free_bench_object> list;

  explicit KeptRegistry(int n) {
    rt_reset_registries();
    for (int i = 0; i < n; ++i) {
      auto *object = new BenchObject{};
      rt_list_init(&object->header, 3, i + 1, false);
      list.append(object);
    }
    rt_register_object_list(list.head());
  }
  ~KeptRegistry() {
    rt_reset_registries();
    list.free_all(nullptr);
  }
};

void BM_find_object_kept(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const int position = static_cast<int>(state.range(1));  // 0 first, 1 middle, 2 last, 3 missing
  KeptRegistry registry(n);
  const int32_t id = position == 0 ? 1 : position == 1 ? n / 2 : position == 2 ? n : n + 1;
  for (auto _ : state) benchmark::DoNotOptimize(rt_find_object(3, {id, nullptr}));
}
BENCHMARK(BM_find_object_kept)->ArgsProduct({{100, 1000, 10000}, {0, 1, 2, 3}});

// GetObjectType-style lookup by handle walks every list for every type.
void BM_object_type_of_missing(benchmark::State &state) {
  Registry registry(static_cast<int>(state.range(0)));
  int other = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rt_object_type_of(&other));
}
BENCHMARK(BM_object_type_of_missing)->Arg(10000);

}  // namespace
