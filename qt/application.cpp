/*
 * Turns the command line into the main window's options and runs that window to its end.
 * InitInstance goes in stages: it checks the arguments, settles the language, refuses a missing
 * display, starts the simulated hub if asked, and only then builds the window. Bad arguments end
 * with status 2, failures of the surroundings with 1. The simulated hub is set up from the same
 * settings file the window gets, and its port replaces the one from the command line.
 */
#include "qt/application.h"

#include <QCommandLineParser>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dialog/limits_table.h"
#include "dialog/window_language.h"
#include "publish/broker_flags.h"
#include "qt/dialog_template.h"
#include "qt/main_window.h"
#include "res/resource_ids.h"
#include "settings/settings_file.h"

#ifdef TARVIX_HAVE_SIMULATOR
#include "hub/line_codes.h"
#include "settings/station_settings.h"
#include "sim/hub_simulator.h"
#endif

namespace tarvix::qt {

#ifdef TARVIX_HAVE_SIMULATOR
namespace {

// The simulated hub set up as the kept line: the window's lists start there, and a connect
// from them would otherwise never be answered by a hub kept at another address or speed.
sim::HubOptions DemoHub(const std::optional<std::filesystem::path>& settingsFile) {
  sim::HubOptions hub;
  hub.pace = true;  // replies at the speed of a real line
  // No file (--defaults) or an empty path leaves the simulator's own address, speed and parity.
  if (settingsFile && !settingsFile->empty()) {
    const settings::StationSettings kept =
        settings::LoadStation(settings::ReadSettingsFile(*settingsFile)).settings;
    hub.address = static_cast<uint8_t>(kept.address);
    hub.baud = kept.baud;
    hub.parityCode = kept.parity;
  }
  return hub;
}

}  // namespace
#endif

bool InstallChineseTranslations(QCoreApplication& app) {
  // The application owns the translator, since installTranslator takes no ownership and the object
  // must live as long as texts are looked up in it.
  auto* translator = new QTranslator(&app);
  // The meta catalogue pulls in qtbase's and the other modules' translations.
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

void NameApplication(QCoreApplication& app) {
  // The name only: a display name would be appended to every window title and message box
  // caption, which must read exactly as given.
  app.setApplicationName(QStringLiteral("Tarvix"));
  app.setApplicationVersion(QStringLiteral("1.2"));
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  NameApplication(*this);
  setWindowIcon(ImageIcon(res::kMainIcon));
}

int Application::InitInstance(bool noDisplay) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Tarvix: host program of the displacement hub"));
  parser.addHelpOption();
  const QCommandLineOption portOption(QStringLiteral("port"),
                                      QStringLiteral("Put PATH into the port box and select it."),
                                      QStringLiteral("PATH"));
  const QCommandLineOption demoOption(
      QStringLiteral("demo"),
      QStringLiteral("Start a simulated hub inside the program and select its port."));
  const QCommandLineOption connectOption(
      QStringLiteral("connect"),
      QStringLiteral("Run the connect command once after start-up, with the lists' choices."));
  const QCommandLineOption screenshotOption(
      QStringLiteral("screenshot"),
      QStringLiteral("Save a picture of the window to FILE, then exit."), QStringLiteral("FILE"));
  const QCommandLineOption afterOption(
      QStringLiteral("after"),
      QStringLiteral("Take the screenshot MS milliseconds after start-up."), QStringLiteral("MS"),
      QStringLiteral("0"));
  const QCommandLineOption defaultsOption(
      QStringLiteral("defaults"),
      QStringLiteral("Start from the defaults; the settings file is neither read nor written."));
  const QCommandLineOption profileOption(
      QStringLiteral("profile"),
      QStringLiteral("Keep the settings in tarvix-NAME.ini, one file per hub."),
      QStringLiteral("NAME"));
  const QCommandLineOption limitsOption(
      QStringLiteral("limits"),
      QStringLiteral("Start with the limits of FILE, a limits file as tarvix-cli record --limits "
                     "reads it, and keep them."),
      QStringLiteral("FILE"));
  const QCommandLineOption langOption(
      QStringLiteral("lang"),
      QStringLiteral("The window's language, en or zh; kept in the settings file."),
      QStringLiteral("LANG"));
  const QCommandLineOption mqttOption(
      QStringLiteral("mqtt"),
      QStringLiteral("Publish every poll to this MQTT broker (port 1883 by default)."),
      QStringLiteral("HOST[:PORT]"));
  const QCommandLineOption topicOption(
      QStringLiteral("topic"),
      QStringLiteral("Topic prefix (default tarvix/<host name>-<address>)."),
      QStringLiteral("PREFIX"));
  const QCommandLineOption mqttUserOption(
      QStringLiteral("mqtt-user"),
      QStringLiteral("Log in to the broker as NAME, with the password from the environment "
                     "variable TARVIX_MQTT_PASSWORD."),
      QStringLiteral("NAME"));
  const QCommandLineOption mqttCaOption(
      QStringLiteral("mqtt-ca"),
      QStringLiteral("TLS to the broker, checked against this CA certificate."),
      QStringLiteral("FILE"));
  parser.addOptions({portOption, demoOption, connectOption, screenshotOption, afterOption,
                     defaultsOption, profileOption, langOption, mqttOption, topicOption,
                     mqttUserOption, mqttCaOption, limitsOption});
  // Ends the program itself for --help, an unknown option or a missing value; nothing below runs
  // then.
  parser.process(*this);
  // A value that is no number of milliseconds is refused, not read as 0.
  bool afterIsNumber = false;
  // Without --after the option's default "0" is parsed, so the check passes; "1500" gives 1500,
  // while "1.5s" and "-5" are refused.
  const int after = parser.value(afterOption).toInt(&afterIsNumber);
  if (!afterIsNumber || after < 0) {
    std::fprintf(stderr, "tarvix: --after takes milliseconds, not %s\n",
                 parser.value(afterOption).toLocal8Bit().constData());
    return 2;
  }

  const std::string profile = parser.value(profileOption).toStdString();
  // Checked before the name becomes part of a file name in SettingsPath. An option that was not
  // given leaves the name empty and skips the check.
  if (parser.isSet(profileOption) && !settings::ValidProfileName(profile)) {
    std::fprintf(stderr, "tarvix: --profile takes letters, digits, - and _, not %s\n",
                 profile.c_str());
    return 2;
  }

  dialog::Options options;
  if (parser.isSet(langOption)) {
    const std::string name = parser.value(langOption).toStdString();
    // Without --lang the language stays unset, and UseStartLanguage is left to choose with the
    // settings file.
    options.language = settings::LanguageNamed(name);
    if (!options.language) {
      std::fprintf(stderr, "tarvix: --lang takes en or zh, not %s\n", name.c_str());
      return 2;
    }
  }
  // An option given with an empty value is a mistake, not "no broker".
  for (const QCommandLineOption* option :
       {&mqttOption, &topicOption, &mqttUserOption, &mqttCaOption}) {
    // isSet is needed beside isEmpty, because an option that was not given also reads as empty.
    if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
      std::fprintf(stderr, "tarvix: --%s needs a value\n",
                   option->names().front().toLocal8Bit().constData());
      return 2;
    }
  }
  // Filled by position: broker, topic, user, CA file. The order must stay that of the struct's
  // members.
  options.broker = {parser.value(mqttOption).toStdString(), parser.value(topicOption).toStdString(),
                    parser.value(mqttUserOption).toStdString(),
                    parser.value(mqttCaOption).toStdString()};
  // Judges the four flags together; an empty answer means that they can be used.
  if (const std::string problem = publish::BrokerFlagsProblem(options.broker); !problem.empty()) {
    std::fprintf(stderr, "tarvix: %s\n", problem.c_str());
    return 2;
  }
  options.extraPort = parser.value(portOption).toStdString();
  // With --defaults the path stays unset, which is how the language choice, the simulated hub and
  // the window learn that there is no file. A --profile given beside it is still checked but names
  // nothing.
  if (!parser.isSet(defaultsOption)) options.settingsFile = settings::SettingsPath(profile);
  if (parser.isSet(limitsOption)) {
    // encodeName gives the path in the file system's own encoding, so that names outside ASCII
    // open correctly.
    dialog::LimitTableRead start = dialog::ReadLimitTable(
        std::filesystem::path(QFile::encodeName(parser.value(limitsOption)).toStdString()));
    if (!start.limits) {
      std::fprintf(stderr, "tarvix: --limits: %s\n", start.error.c_str());
      return 2;
    }
    options.limits = start.limits;
  }
  // Comes before the main window is built, because widgets take the default locale when they are
  // made.
  if (dialog::UseStartLanguage(options.language, options.settingsFile) ==
      settings::Language::kChinese) {
    // Qt's own texts (standard buttons, the edits' context menus) as on a Chinese desktop.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    if (!InstallChineseTranslations(*this)) {
      std::printf("Qt's Chinese translation not found; standard buttons stay in English\n");
      std::fflush(stdout);
    }
  } else {
    // Qt's own texts and numbers in the window's language, not the desktop's.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  // Stands after the argument checks, so that a wrong option gives status 2 with or without a
  // display. A screenshot needs none: the window is drawn offscreen.
  if (noDisplay && !parser.isSet(screenshotOption)) {
    std::fprintf(stderr,
                 "tarvix: no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is "
                 "set); on a machine without one, start it under xvfb-run -a\n");
    return 1;
  }

#ifdef TARVIX_HAVE_SIMULATOR
  // Declared before the window, so that it is destroyed after it on every way out.
  std::unique_ptr<sim::HubSimulator> simulator;
  if (parser.isSet(demoOption)) {
    const sim::HubOptions hub = DemoHub(options.settingsFile);
    simulator = std::make_unique<sim::HubSimulator>(hub);
    std::string error;
    if (!simulator->Start(&error)) {
      std::fprintf(stderr, "tarvix: cannot start the simulated hub: %s\n", error.c_str());
      return 1;
    }
    // Replaces a port given with --port. It is marked as not to be kept, since a pseudo-terminal's
    // path belongs to this run's hub alone.
    options.extraPort = simulator->SlavePath();
    options.keepExtraPort = false;
    // A pseudo-terminal's line needs no time to settle.
    options.settle = std::chrono::milliseconds(0);
    std::printf("simulated hub on %s (address %d, %u baud, parity %s)\n",
                simulator->SlavePath().c_str(), hub.address, static_cast<unsigned>(hub.baud),
                std::string(kParityChoices[hub.parityCode].description).c_str());
    // Output to a pipe is buffered: without the flush, a script waiting for the port's path might
    // not see it until the program ends.
    std::fflush(stdout);
  }
#else
  // The option is known in this build too, so it has to be refused here rather than silently
  // ignored.
  if (parser.isSet(demoOption)) {
    std::fprintf(stderr, "tarvix: built without the hub simulator; --demo is not available\n");
    return 2;
  }
#endif

  MainWindow dialog(options);
  // A timer of 0 fires once exec() runs the event loop, so the connect command finds the window
  // fully built.
  if (parser.isSet(connectOption)) QTimer::singleShot(0, &dialog, &MainWindow::OnConnect);
  // Stays 0 unless the screenshot cannot be written; the result of exec() is not used.
  int exitCode = 0;
  if (parser.isSet(screenshotOption)) {
    const QString file = parser.value(screenshotOption);
    // The delay counts from here, not from the window's first paint. The captured references stay
    // valid because exec() below returns before `dialog` and `exitCode` go out of scope, and with
    // `dialog` as its context the timer dies with the window.
    QTimer::singleShot(after, &dialog, [&dialog, &exitCode, file] {
      // grab() draws the widget into a picture instead of copying the screen, so it works
      // offscreen. save() takes the format from the file name's ending, so an unknown ending fails
      // just as an unwritable path does.
      if (!dialog.grab().save(file)) {
        std::fprintf(stderr, "tarvix: cannot write %s\n", file.toLocal8Bit().constData());
        exitCode = 1;
      }
      // Ends every event loop, a message box's among them.
      QCoreApplication::exit(exitCode);
    });
  }
  dialog.exec();
  dialog.Shutdown();  // a no-op unless an event loop ended without the window closing
#ifdef TARVIX_HAVE_SIMULATOR
  // After Shutdown, so that the hub is not taken away while the window may still be using its
  // port.
  if (simulator) simulator->Stop();
#endif
  return exitCode;
}

}  // namespace tarvix::qt
