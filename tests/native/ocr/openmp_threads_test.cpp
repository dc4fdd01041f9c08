// Tesseract reads on the calling thread alone, on whichever thread reads: the program starts without
// OMP_THREAD_LIMIT in its environment, so no OpenMP worker may appear beside a read.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tesseract/baseapi.h>

#include <filesystem>
#include <iterator>
#include <thread>

#include "ocr/tesseract_pool.hpp"
#include "support/text_picture.hpp"

namespace vorn::ocr {
namespace {

long threads_of_process() {
  auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return std::distance(tasks, std::filesystem::directory_iterator());
}

TEST(TesseractThreads, EveryReadingThreadReadsAlone) {
  using Limit = int (*)();
  auto thread_limit = reinterpret_cast<Limit>(dlsym(RTLD_DEFAULT, "omp_get_thread_limit"));
  ASSERT_NE(thread_limit, nullptr) << "libgomp is not loaded with Tesseract";
  if (thread_limit() == 1) GTEST_SKIP() << "OMP_THREAD_LIMIT=1 in the environment holds every thread already";

  testing::Cairo cairo;
  auto picture = cairo.draw(900, 160, 0xffffff, {}, {{"Quiet rivers carry old stones", 40, 100, 48, 0x000000}});
  // The first thread to read, then later ones: libgomp keeps its limit per thread, not per process.
  for (int reader = 1; reader <= 3; ++reader) {
    std::thread([&] {
      long before = threads_of_process();
      auto engine = take_engine("eng");
      ASSERT_TRUE(engine) << engine.error().message;
      (*engine)->SetImage(picture.rgba.data(), int(picture.width), int(picture.height), 4, int(picture.width) * 4);
      ASSERT_EQ((*engine)->Recognize(nullptr), 0);
      std::unique_ptr<char[]> text((*engine)->GetUTF8Text());
      EXPECT_NE(std::string(text.get()).find("rivers"), std::string::npos) << "read: " << text.get();
      // libgomp's workers live as long as the thread that started them: they would still be here.
      EXPECT_EQ(threads_of_process(), before) << "reader " << reader;
    }).join();
  }
}

}  // namespace
}  // namespace vorn::ocr
