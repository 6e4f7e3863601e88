// What the Windows program carries besides its code: the manifest's per-monitor DPI awareness (this
// test program embeds the same manifest, so the system treats it the same way), and RyxHelper.exe's
// icon and version information.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/os.h"

namespace {

// The build tree's program (a Unix path of the build machine, which Wine reads through drive Z:).
std::filesystem::path program_path() {
  return ryx::os::path_from_utf8(RYX_TEST_PROGRAM_DIR) / L"RyxHelper.exe";
}

TEST(ProgramManifest, TheProcessIsPerMonitorDpiAware) {
  using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using GetAwareness = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  auto get_context = reinterpret_cast<GetContext>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  auto get_awareness = reinterpret_cast<GetAwareness>(
      reinterpret_cast<void*>(::GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  ASSERT_TRUE(get_context != nullptr && get_awareness != nullptr) << "this system has no DPI awareness calls";
  EXPECT_EQ(get_awareness(get_context()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

TEST(ProgramManifest, SystemMetricsAndDisplayModesAgree) {
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  ASSERT_TRUE(::EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  // Unaware programs see scaled metrics on a scaled display; an aware one sees the mode's pixels.
  EXPECT_EQ(static_cast<DWORD>(::GetSystemMetrics(SM_CXSCREEN)), mode.dmPelsWidth);
  EXPECT_EQ(static_cast<DWORD>(::GetSystemMetrics(SM_CYSCREEN)), mode.dmPelsHeight);
}

TEST(ProgramResources, RyxHelperCarriesItsIconAndVersion) {
  const std::wstring exe = program_path().wstring();
  HMODULE module =
      ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << "cannot open " << ryx::os::path_to_utf8(exe);
  EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr) << "no icon group";
  EXPECT_NE(::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr) << "no manifest";
  ::FreeLibrary(module);

  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
  wchar_t* product = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\ProductVersion",
                               reinterpret_cast<void**>(&product), &length));
  EXPECT_EQ(std::wstring(product), std::wstring(RYX_TEST_PROGRAM_VERSION));
  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), RYX_TEST_PROGRAM_VERSION_MAJOR);
}

}  // namespace
