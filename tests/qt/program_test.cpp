// The tarvix program as a user starts it: the built-in simulated hub, connect at start-up, a
// screenshot, a clean exit with polling still running, and where it keeps its settings.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class ProgramTest : public QObject {
  Q_OBJECT
 private slots:
  // Every program started here keeps its settings in a folder of its own, not the user's.
  void initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
  }

  void demoConnectScreenshotExitsCleanly() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("tarvix.png"));
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(TARVIX_PROGRAM),
                  {"--demo", "--connect", "--screenshot", shot, "--after", "1500"});
    QVERIFY(program.waitForStarted());
    // Generous: start-up, 1.5 s of polling and the shutdown; a hang at exit fails here.
    QVERIFY2(program.waitForFinished(30000), program.readAllStandardError().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(program.readAllStandardOutput().contains("simulated hub on"));
    const QImage image(shot);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 600 && image.height() > 200);
  }

  // Its output to a pipe whose reader has gone: the writes fail, and the program runs on.
  void outputToAClosedPipeEndsNothing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("tarvix.png"));
    int output[2];
    QCOMPARE(pipe2(output, O_CLOEXEC), 0);
    ::close(output[0]);
    QProcess program;
    program.setChildProcessModifier([&output] {
      ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it, whatever this process inherited
      ::dup2(output[1], STDOUT_FILENO);
      ::dup2(output[1], STDERR_FILENO);
    });
    program.start(QStringLiteral(TARVIX_PROGRAM),
                  {"--demo", "--connect", "--screenshot", shot, "--after", "1500"});
    const bool started = program.waitForStarted();
    ::close(output[1]);
    QVERIFY(started);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QImage(shot).isNull());
  }

  // A bad value is refused before any window opens, as every other bad argument is.
  void badAfterIsRefused_data() {
    QTest::addColumn<QString>("after");
    QTest::newRow("letters") << "abc";
    QTest::newRow("negative") << "-5";
    QTest::newRow("trailing letters") << "100ms";
    QTest::newRow("empty") << "";
  }
  void badAfterIsRefused() {
    QFETCH(QString, after);
    QProcess program;
    program.start(QStringLiteral(TARVIX_PROGRAM),
                  {"--screenshot", "/nonexistent/dir/tarvix.png", "--after", after});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardError().contains("--after takes milliseconds, not " +
                                                    after.toUtf8() + "\n"));
  }

  // --limits FILE: the window starts with its limits and keeps them in the profile's file; the
  // connect to --demo's pseudo-terminal keeps no line, since that port goes with the program.
  // --defaults neither reads nor writes the file.
  void settingsAreKeptInTheProfileUnlessDefaults_data() {
    QTest::addColumn<bool>("defaults");
    QTest::newRow("kept") << false;
    QTest::newRow("--defaults") << true;
  }
  void settingsAreKeptInTheProfileUnlessDefaults() {
    QFETCH(bool, defaults);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString profile = defaults ? QStringLiteral("untouched") : QStringLiteral("line-1");
    const QString file = config_.filePath("Tarvix/tarvix-" + profile + ".ini");
    const QString limits = dir.filePath(QStringLiteral("limits.csv"));
    QFile limitsFile(limits);
    QVERIFY(limitsFile.open(QIODevice::WriteOnly));
    limitsFile.write("# from tarvix-cli\n10,0.5,-0.5\n");
    limitsFile.close();
    QStringList args = {
        "--demo",   "--connect", "--profile",    profile,
        "--limits", limits,      "--screenshot", dir.filePath(QStringLiteral("tarvix.png")),
        "--after",  "1500",      "--lang",       "en"};
    if (defaults) args << "--defaults";
    QProcess program;
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(TARVIX_PROGRAM), args);
    QVERIFY2(program.waitForFinished(30000), program.readAllStandardError().constData());
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(QFile::exists(file), !defaults);
    if (!defaults) {
      QFile kept(file);
      QVERIFY(kept.open(QIODevice::ReadOnly));
      const QByteArray text = kept.readAll();
      QVERIFY2(text.contains("\n10 = 0.5,-0.5"), text.constData());
      QVERIFY2(!text.contains("/dev/pts/"), text.constData());
      QVERIFY(text.contains("language = en"));
    }
  }

  // The lists start at the kept line of a real hub; the simulated hub answers there, and the
  // kept line stays that hub's.
  void demoHubAnswersAtTheKeptLine() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = config_.filePath(QStringLiteral("Tarvix/tarvix-hub12.ini"));
    QVERIFY(QDir().mkpath(config_.filePath(QStringLiteral("Tarvix"))));
    QFile kept(file);
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("[link]\nport = \"/dev/ttyUSB0\"\nbaud = 9600\nparity = odd\naddress = 12\n");
    kept.close();
    QProcess program;
    program.start(QStringLiteral(TARVIX_PROGRAM),
                  {"--demo", "--connect", "--profile", "hub12", "--screenshot",
                   dir.filePath(QStringLiteral("tarvix.png")), "--after", "500"});
    QVERIFY2(program.waitForFinished(30000), program.readAllStandardError().constData());
    QCOMPARE(program.exitCode(), 0);
    const QByteArray said = program.readAllStandardOutput();
    QVERIFY2(said.contains("(address 12, 9600 baud, parity odd, 1 stop bit)\n"), said.constData());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray text = kept.readAll();
    QVERIFY2(text.contains("port = \"/dev/ttyUSB0\"\nbaud = 9600\nparity = odd\naddress = 12\n"),
             text.constData());
  }

  // A limits file that tarvix-cli would refuse: named, and the window never opens.
  void badLimitsFileIsRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("named");
    QTest::newRow("missing") << QByteArray() << QByteArray("cannot read");
    QTest::newRow("bad line") << QByteArray("1,1,0\n2,600,0\n") << QByteArray("line 2");
  }
  void badLimitsFileIsRefused() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, named);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString limits = dir.filePath(QStringLiteral("limits.csv"));
    if (!content.isEmpty()) {
      QFile file(limits);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
    }
    QProcess program;
    // A window that opened anyway would exit 0 after its screenshot.
    program.start(QStringLiteral(TARVIX_PROGRAM), {"--defaults", "--limits", limits, "--screenshot",
                                                   dir.filePath(QStringLiteral("tarvix.png"))});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QByteArray error = program.readAllStandardError();
    QVERIFY2(error.contains("--limits") && error.contains(named), error.constData());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("tarvix.png"))));
  }

  void badValuesAreRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("profile") << QStringList({"--profile", "../elsewhere"});
    QTest::newRow("language") << QStringList({"--lang", "fr"});
  }
  void badValuesAreRefused() {
    QFETCH(QStringList, args);
    QProcess program;
    program.start(QStringLiteral(TARVIX_PROGRAM), args);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardError().contains(args[0].toUtf8()));
  }

  // Broker flags the publisher could not use: refused before any window opens (one that did
  // open would fail on the screenshot instead).
  void badBrokerFlagsAreRefused_data() {
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("port 0") << QStringList{"--mqtt", "broker:0"}
                            << QByteArray("tarvix: --mqtt: the broker's port must be 1 to 65535");
    QTest::newRow("port too high") << QStringList{"--mqtt", "broker:65536"}
                                   << QByteArray("the broker's port must be 1 to 65535");
    QTest::newRow("no host") << QStringList{"--mqtt", ":1883"}
                             << QByteArray("not a host name or address");
    QTest::newRow("empty") << QStringList{"--mqtt", ""} << QByteArray("--mqtt needs a value");
    QTest::newRow("wildcard topic") << QStringList{"--mqtt", "broker", "--topic", "a/+"}
                                    << QByteArray("--topic: a topic prefix may not");
    QTest::newRow("topic alone") << QStringList{"--topic", "a"} << QByteArray("need --mqtt");
    QTest::newRow("missing CA") << QStringList{"--mqtt", "broker", "--mqtt-ca", "/nonexistent/ca"}
                                << QByteArray("--mqtt-ca: no such file");
  }
  void badBrokerFlagsAreRefused() {
    QFETCH(QStringList, flags);
    QFETCH(QByteArray, message);
    QProcess program;
    program.start(QStringLiteral(TARVIX_PROGRAM),
                  flags + QStringList{"--screenshot", "/nonexistent/dir/tarvix.png"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QByteArray error = program.readAllStandardError();
    QVERIFY2(error.contains(message), error.constData());
  }

  // Started where there is no display (a shell over ssh): the help, the arguments' checks and
  // a screenshot answer as with one; the window itself is refused with a message, not a crash.
  void withoutADisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage:");
    QTest::newRow("window") << QStringList{"--defaults"} << 1
                            << QByteArray("tarvix: no display for the window");
    QTest::newRow("bad limits") << QStringList{"--limits", "/nonexistent/limits.csv"} << 2
                                << QByteArray("tarvix: --limits:");
    QTest::newRow("screenshot") << QStringList{"--demo", "--defaults", "--screenshot", "shot.png"}
                                << 0 << QByteArray("simulated hub on");
  }
  void withoutADisplay() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
      environment.remove(QString::fromLatin1(variable));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(TARVIX_PROGRAM), args);
    QVERIFY(program.waitForFinished(30000));
    const QByteArray output = program.readAllStandardOutput() + program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, output.constData());
    QVERIFY2(program.exitCode() == status, output.constData());
    QVERIFY2(output.contains(said), output.constData());
    if (args.contains("--screenshot")) QVERIFY(!QImage(dir.filePath("shot.png")).isNull());
  }

  void unwritableScreenshotFails() {
    QProcess program;
    program.start(QStringLiteral(TARVIX_PROGRAM),
                  {"--screenshot", "/nonexistent/dir/tarvix.png", "--port", "/tmp/tarvix-hub"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 1);
  }

 private:
  QTemporaryDir config_;
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
