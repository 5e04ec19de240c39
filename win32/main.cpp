// tarvix.exe: the window on Windows. The program lives as long as its main window.
#include "hub/windows_api.h"
// After <windows.h>, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog/window_language.h"
#include "settings/settings_file.h"
#include "win32/command_line.h"
#include "win32/main_window.h"
#include "win32/screenshot.h"
#include "win32/spc_chart.h"
#include "win32/trend_chart.h"

namespace {

// A window program has no console of its own: diagnostics and --help reach the console it was
// started from, unless its output already goes somewhere (a pipe, a file, wine's terminal).
void ReachParentConsole() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
}

std::vector<std::wstring> Arguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  for (int i = 1; i < count; ++i) args.emplace_back(argv[i]);
  LocalFree(argv);
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace tarvix;
  ReachParentConsole();
  std::string error;
  const auto line = win32::ParseCommandLine(Arguments(), &error);
  if (!line) {
    std::fprintf(stderr, "tarvix: %s\n%s", error.c_str(), win32::Usage().c_str());
    return 2;
  }
  if (line->help) {
    std::fputs(win32::Usage().c_str(), stdout);
    return 0;
  }

  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  if (!win32::RegisterTrendChartClass(instance) || !win32::RegisterSpcChartClass(instance)) {
    std::fprintf(stderr, "tarvix: cannot register the charts' window classes\n");
    return 1;
  }

  dialog::Options options;
  options.extraPort = line->port;
  options.broker = line->broker;
  if (!line->defaults) options.settingsFile = settings::SettingsPath(line->profile);
  if (!line->limits.empty()) {
    dialog::LimitTableRead start = dialog::ReadLimitTable(std::filesystem::path(line->limits));
    if (!start.limits) {
      std::fprintf(stderr, "tarvix: --limits: %s\n", start.error.c_str());
      return 2;
    }
    options.limits = start.limits;
  }
  options.language = line->language;
  dialog::UseStartLanguage(options.language, options.settingsFile);
  win32::MainWindow window(instance, options);
  if (!window.Create()) {
    std::fprintf(stderr, "tarvix: cannot create the window (error %lu)\n", GetLastError());
    return 1;
  }
  if (line->connect)
    window.RunLater(std::chrono::milliseconds(0), [&window] { window.Logic().OnConnect(); });
  int exitCode = 0;
  if (!line->screenshot.empty()) {
    window.RunLater(line->after, [&window, &exitCode, file = line->screenshot] {
      std::string why;
      if (!win32::SaveWindowPicture(window.Window(), file, &why)) {
        std::fprintf(stderr, "tarvix: cannot write the screenshot: %s\n", why.c_str());
        exitCode = 1;
      }
      // Ends every message loop, a message box's among them.
      PostQuitMessage(exitCode);
    });
  }
  window.RunModal();
  return exitCode;
}
