// One QApplication for every test of the executable.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication takes argc by reference and goes on using argv, so they are static and outlive
    // SetUp.
    static int argc = 1;
    static char name[] = "kostlupe_test";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app.reset(); }

 private:
  std::unique_ptr<QApplication> app;
};

// Registered during static initialisation, before the tests run; googletest takes ownership and
// deletes the object.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
