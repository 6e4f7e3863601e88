// One QApplication for the whole program, made after the test flags are read: listing the cases
// (ctest's discovery) needs no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Wine hands no QT_* variable to a Windows program: the platform the test asks for comes as
  // Qt's own argument instead.
  std::vector<char*> args(argv, argv + argc);
  const char* platform = std::getenv("RYX_TEST_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0') {
    static char flag[] = "-platform";
    args.push_back(flag);
    args.push_back(const_cast<char*>(platform));
  }
  args.push_back(nullptr);
  int qt_argc = static_cast<int>(args.size()) - 1;
  QApplication app(qt_argc, args.data());
  return RUN_ALL_TESTS();
}
