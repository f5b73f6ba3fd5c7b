// Reading a command's JSON arguments at 1 MiB and 16 MiB, in the shapes that cost the most per
// byte, beside copying the same bytes. Best of five; the 16/1 figure near 16 says linear. The
// tree's size is what the heap holds once it is built.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "lib/command_args.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Appends items, each with a comma, until text and tail reach the requested size, then swaps the
// last comma for the tail. With a 6-byte head, a 2-byte tail, "[]" items and 12 bytes asked, two
// items make 12, the pop leaves 11 and the result is 13. The size must exceed head plus tail, or
// the pop would cut into the head.
std::string filled(std::size_t bytes, std::string_view head, std::string_view tail,
                   const std::function<std::string(std::size_t)>& item) {
  std::string text(head);
  for (std::size_t i = 0; text.size() + tail.size() < bytes; ++i) (text += item(i)) += ',';
  text.pop_back();
  return text += tail;
}

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> text;
};

const std::vector<Shape> kShapes = {
    {"small objects",
     [](std::size_t b) {
       return filled(b, R"({"v":[)", "]}", [](auto) { return R"({"id":1,"ok":true})"; });
     }},
    {"empty objects",
     [](std::size_t b) { return filled(b, R"({"v":[)", "]}", [](auto) { return "{}"; }); }},
    {"empty arrays",
     [](std::size_t b) { return filled(b, R"({"v":[)", "]}", [](auto) { return "[]"; }); }},
    {"one wide object",
     [](std::size_t b) {
       // The index makes each key distinct (k0, k1, and so on); repeated keys would collapse into
       // one member and the object would not be wide.
       return filled(b, R"({"v":{)", "}}", [](auto i) { return fmt::format(R"("k{}":0)", i); });
     }},
};

// Large blocks are mapped outside the arenas and counted only in hblkhd, so both figures are
// needed.
std::size_t heap_in_use() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Keeps the fastest of the runs, since interference from other work can only lengthen one.
double best_ms(const std::function<void()>& work) {
  auto best = Clock::duration::max();
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, Clock::now() - start);
  }
  return std::chrono::duration<double, std::milli>(best).count();
}

}  // namespace

int main() {
  for (const auto& shape : kShapes) {
    double read_1 = 0;
    for (const std::size_t mib : {1, 16}) {
      const std::string text = shape.text(mib << 20);
      const double read = best_ms([&] {
        // The tree dies at the end of the lambda, so the read figure includes freeing it.
        auto args = wrenmoor::parse_arguments(text);
        if (!args) std::abort();
        benchmark::DoNotOptimize(args);
      });
      const double copy = best_ms([&] {
        std::string copied = text;
        benchmark::DoNotOptimize(copied);
      });
      // Taken after the timed runs have released their trees and with the text already allocated,
      // so the growth is the new tree alone. That tree must still be alive when the heap is read
      // again.
      const auto before = heap_in_use();
      const auto tree = wrenmoor::parse_arguments(text);
      const double tree_mib = static_cast<double>(heap_in_use() - before) / (1 << 20);
      if (mib == 1) read_1 = read;
      fmt::print("{:<16} {:>2} MiB: read {:7.1f} ms, copy {:5.2f} ms, tree {:6.1f} MiB", shape.name,
                 mib, read, copy, tree_mib);
      // Relies on the 1 MiB pass running first to set read_1: 5 ms and then 85 ms would print
      // 17.0x.
      if (mib == 16) fmt::print("  (16 MiB / 1 MiB: {:.1f}x)", read / read_1);
      fmt::print("\n");
    }
  }
}
