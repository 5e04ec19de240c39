// The main window against the simulated hub on a pty: connecting, live values, zeroing from a
// page, reconnecting, precision, and closing while the workers are busy.
#include <QDir>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QTabBar>
#include <QTemporaryDir>
#include <memory>
#include <thread>

#include "hub/frames.h"
#include "sim/hub_simulator.h"
#include "ui/page1.h"
#include "ui/tarvix_app.h"
#include "ui/tarvix_dlg.h"
#include "window_fixture.h"

using namespace tarvix;
using namespace tarvix::testing;

namespace {

// Drives the real main window through its controls while a simulated hub answers on a pty, then
// checks the controls, the shared MonitorState, the recorded messages and the frames the hub
// received. Connecting runs inside the click, so its messages and state are compared at once;
// measured values arrive later from worker threads and are awaited for up to this time. The hub
// must run before the window opens, because the window is given its pty path, and the window must
// go before the hub.
constexpr int kTimeoutMs = 5000;
const QString kConnected = QStringLiteral("串口连接成功，开始读取");
const QString kFailed = QStringLiteral("连接失败");
const QString kCaption = QStringLiteral("连接提示");

// Channel c reads 1000 c + c counts: distinct on every channel, and channel 1 above the gate.
int32_t CountsOf(int channel) {
  return 1001 * channel;
}

// Repeats the arithmetic in float before widening, because the sixth decimal shows float rounding:
// near 42 neighbouring floats lie about 4e-6 apart, so a product taken in double could print other
// digits.
QString Shown(int channel, float scale) {
  return QString::fromLatin1(QByteArray::number(
      static_cast<double>(static_cast<float>(CountsOf(channel)) * scale), 'f', 6));
}

// The newest sample sits at x = 0. Until there is one this returns NaN, which equals no expected
// value, so a retrying comparison goes on waiting.
double NewestTrendPoint(CTarvixDlg& window) {
  for (const QPointF& point : window.Trend().Series()->points()) {
    if (point.x() == 0.0) return point.y();
  }
  return std::nan("");
}

}  // namespace

// Qt Test calls init and cleanup around every test and every data row, so each starts with a new
// message log, hub and unconnected window.
class WindowHubTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { InstallChineseTranslations(*qApp); }

  // The log comes first so that no message can open a blocking box, and the counts are set before
  // the window can connect, so the first values read are already the expected ones.
  void init() {
    log_ = std::make_unique<MessageLog>();
    sim_ = std::make_unique<sim::HubSimulator>(sim::HubOptions{});
    std::string error;
    QVERIFY2(sim_->Start(&error), error.c_str());
    for (int c = 1; c <= kChannelCount; ++c) sim_->SetChannelCounts(c, CountsOf(c));
    OpenWindow();
  }
  // The window goes first, while the hub its workers talk to and the log its messages reach still
  // exist. An empty savedDir_ means the test never changed the working directory.
  void cleanup() {
    window_.reset();
    sim_.reset();
    log_.reset();
    if (!savedDir_.isEmpty()) QDir::setCurrent(savedDir_);
    savedDir_.clear();
  }

  void connectShowsTheHubsValuesEverywhere() {
    Connect();
    QCOMPARE(log_->Texts(), QStringList{kConnected});
    QCOMPARE(log_->messages[0].caption, kCaption);
    MonitorState& state = window_->State();
    QCOMPARE(state.connected.load(), uint8_t{1});
    QCOMPARE(state.busAddress.load(), uint8_t{128});
    QCOMPARE(state.baudRate, 38400);
    QCOMPARE(state.paritySelection, 0);
    auto* large = Child<QLineEdit>(window_.get(), 1002);
    QTRY_COMPARE_WITH_TIMEOUT(large->text(), Shown(1, 0.001f), kTimeoutMs);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
      // Pages count from 0 and rows from 1, ten channels to a page: channel 37 is page 36 / 10 =
      // 3, row 36 % 10 + 1 = 7.
      QTRY_COMPARE_WITH_TIMEOUT(
          window_->Page((channel - 1) / 10)->ValueEdit((channel - 1) % 10 + 1)->text(),
          Shown(channel, 0.001f), kTimeoutMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(NewestTrendPoint(*window_),
                              static_cast<double>(static_cast<float>(CountsOf(1)) * 0.001f),
                              kTimeoutMs);
    // Pages point at the port holder inside the shared state, not at an open SerialPort, so the
    // pointer stays valid when a reconnect replaces the port.
    for (Page1* page : {window_->Page(0), window_->Page(5)}) {
      QCOMPARE(page->busAddress, uint8_t{128});
      QCOMPARE(page->port, &state.port);
    }
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  // Channel 42 reads 42042 counts, shown as about 42.042 at 0.001 and 4.2042 at 0.0001. The
  // precision applies to the pages as well as to the large display.
  void switchedChannelAndPrecisionShowInTheLargeDisplay() {
    Connect();
    Type(Child<QLineEdit>(window_.get(), 1010), "42");
    Click(Child<QPushButton>(window_.get(), 1011));
    auto* large = Child<QLineEdit>(window_.get(), 1002);
    QTRY_COMPARE_WITH_TIMEOUT(large->text(), Shown(42, 0.001f), kTimeoutMs);
    Choose(Child<QComboBox>(window_.get(), 1024), 1);
    QTRY_COMPARE_WITH_TIMEOUT(large->text(), Shown(42, 0.0001f), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window_->Page(0)->ValueEdit(1)->text(), Shown(1, 0.0001f),
                              kTimeoutMs);
  }

  void failedConnectLeavesNoDeadPort() {
    TypeInto(Child<QComboBox>(window_.get(), 1004), "/nonexistent/tarvix-hub");
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList{kFailed});
    QCOMPARE(log_->messages[0].caption, kCaption);
    // A failed open must leave the holder empty and both flags at 0, or the next connect could
    // take the dead port for an open one.
    QVERIFY(window_->State().port.port == nullptr);
    QCOMPARE(window_->State().connected.load(), uint8_t{0});
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{0});
    // The next connect tries again, with what is chosen now.
    TypeInto(Child<QComboBox>(window_.get(), 1004), QString::fromStdString(sim_->SlavePath()));
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kFailed, kConnected}));
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), 1002)->text(), Shown(1, 0.001f),
                              kTimeoutMs);
  }

  // The text "abc" is refused as an address with a message, the former 128 stays in force, and the
  // connect still reports success.
  void secondConnectWithTheSameChoicesKeepsThePort() {
    Connect();
    SerialPort* first = window_->State().port.port.get();
    Type(Child<QLineEdit>(window_.get(), 1018), "abc");
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kConnected, "address in 1~255", kConnected}));
    // The old pointer is only compared, never followed; an equal one means the port was not
    // reopened.
    QCOMPARE(window_->State().port.port.get(), first);
    QCOMPARE(window_->State().busAddress.load(), uint8_t{128});
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{1});
  }

  // The indexes are positions in the combo boxes: baud 0, 1, 2 for 9600, 19200, 38400 and parity
  // 0, 1, 2 for none, odd, even. The parity constants are converted to int because a row's values
  // must have exactly the column's type.
  void secondConnectWithOtherChoicesReopens_data() {
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::newRow("baud 9600") << 0 << 0 << 9600 << int{kNoParity};
    QTest::newRow("odd parity") << 2 << 1 << 38400 << int{kOddParity};
    QTest::newRow("even parity at 19200") << 1 << 2 << 19200 << int{kEvenParity};
  }
  void secondConnectWithOtherChoicesReopens() {
    QFETCH(int, baudIndex);
    QFETCH(int, parityIndex);
    QFETCH(int, baud);
    QFETCH(int, parity);
    Connect();
    Choose(Child<QComboBox>(window_.get(), 1007), baudIndex);
    Choose(Child<QComboBox>(window_.get(), 1006), parityIndex);
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kConnected, kConnected}));
    MonitorState& state = window_->State();
    QVERIFY(state.port.port != nullptr);
    // The open port and the state's record of the choices are checked separately, since either
    // could keep the old settings.
    QCOMPARE(static_cast<int>(state.port.port->baud), baud);
    QCOMPARE(static_cast<int>(state.port.port->parity), parity);
    QCOMPARE(state.baudRate, baud);
    QCOMPARE(state.paritySelection, parityIndex);
    QCOMPARE(state.pollingEnabled.load(), uint8_t{1});
  }

  void connectToAnotherHubReopens() {
    Connect();
    sim::HubSimulator other{sim::HubOptions{}};
    std::string error;
    QVERIFY2(other.Start(&error), error.c_str());
    // 7777 counts show as 7.777 where the first hub gives 1.001, so the display proves which hub
    // is being read.
    other.SetChannelCounts(1, 7777);
    TypeInto(Child<QComboBox>(window_.get(), 1004), QString::fromStdString(other.SlavePath()));
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kConnected, kConnected}));
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), 1002)->text(),
                              QStringLiteral("7.777000"), kTimeoutMs);
    window_.reset();  // before `other` goes
  }

  // The working port is given up before the new one is known to open, so a failure ends in the
  // same state as a failed first connect.
  void reopenThatFailsStopsPolling() {
    Connect();
    TypeInto(Child<QComboBox>(window_.get(), 1004), "/nonexistent/tarvix-hub");
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList({kConnected, kFailed}));
    QVERIFY(window_->State().port.port == nullptr);
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{0});
    QCOMPARE(window_->State().connected.load(), uint8_t{0});
  }

  // Tab index 3 and row 7 make channel 3 * 10 + 7 = 37. The early click on channel 1 would show up
  // below as a write frame that differs from the one for 37.
  void zeroButtonOfTab4Row7ZeroesChannel37() {
    // Before any connect a zero button sends nothing, now or later.
    Click(window_->Page(0)->ZeroButton(1));
    Connect();
    auto* bar = Child<QWidget>(window_.get(), 1001)->findChild<QTabBar*>();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
    QVERIFY(window_->Page(3)->isVisible());
    Click(window_->Page(3)->ZeroButton(7));
    // Waiting for the echo ensures the hub has recorded the frame before the list is searched.
    QTRY_COMPARE_WITH_TIMEOUT(sim_->Stats().zeroEchoed, uint64_t{1}, kTimeoutMs);
    const Frame zero37 = BuildZeroFrame(128, 37);
    int zeroFrames = 0;
    for (const Frame& frame : sim_->ReceivedFrames()) {
      // The list also holds the polling reads; the second byte of a frame is its function code,
      // which picks out the writes.
      if (frame[1] == kWriteSingleRegister) {
        ++zeroFrames;
        QVERIFY(frame == zero37);
      }
    }
    QCOMPARE(zeroFrames, 1);
    // Polling is back after the zero.
    QCOMPARE(window_->State().pollingEnabled.load(), uint8_t{1});
    const uint64_t before = sim_->Stats().readAllAnswered;
    // Needs at least three more answered reads, so one already under way when the count was taken
    // is not enough.
    QTRY_VERIFY_WITH_TIMEOUT(sim_->Stats().readAllAnswered > before + 2, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window_->Page(3)->ValueEdit(7)->text(), QStringLiteral("0.000000"),
                              kTimeoutMs);
  }

  void closingWhileBusyJoinsPromptly_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("busyUi");
    for (const char* how : {"close", "enter", "escape"}) {
      QTest::addRow("%s while polling", how) << how << false << false;
      QTest::addRow("%s while recording", how) << how << true << false;
      QTest::addRow("%s after a busy UI thread", how) << how << true << true;
    }
  }
  void closingWhileBusyJoinsPromptly() {
    QFETCH(QString, how);
    QFETCH(bool, recording);
    QFETCH(bool, busyUi);
    // Recording writes its CSV into the working directory, so this comes before anything is
    // recorded.
    EnterTempDir();
    Connect();
    QTRY_VERIFY_WITH_TIMEOUT(!Child<QLineEdit>(window_.get(), 1002)->text().isEmpty(), kTimeoutMs);
    if (recording) {
      Type(Child<QLineEdit>(window_.get(), 1016), "1");
      Click(Child<QPushButton>(window_.get(), 1015));
      Click(Child<QPushButton>(window_.get(), 1017));
      // A file with content shows that the recording thread is writing, so the close below
      // interrupts real work.
      QTRY_VERIFY_WITH_TIMEOUT(CsvSize() > 0, kTimeoutMs);
    }
    // The workers go on reporting while the UI thread handles nothing.
    if (busyUi) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto* edit = Child<QLineEdit>(window_.get(), 1010);
    edit->setFocus();
    QElapsedTimer timer;
    timer.start();
    if (how == "close") window_->close();
    if (how == "enter") QTest::keyClick(edit, Qt::Key_Return);
    if (how == "escape") QTest::keyClick(edit, Qt::Key_Escape);
    // Closing is handled inside the call above, so this time includes joining both workers, which
    // the checks below require to be done already.
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!window_->isVisible());
    QVERIFY(!window_->State().acquisitionThread.joinable());
    QVERIFY(!window_->State().recordThread.joinable());
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    if (recording) {
      // With no file, value(0) gives an empty name and the open fails, where indexing the list
      // would go out of bounds.
      QFile file(QDir().entryList({"*.csv"}, QDir::Files).value(0));
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray all = file.readAll();
      QVERIFY(all.endsWith("\r\n"));  // the row in progress was completed
      QVERIFY(!window_->State().recordFile.IsOpen());
    }
  }

 private:
  void OpenWindow() {
    CTarvixDlg::Options options;
    options.settle = std::chrono::milliseconds(0);
    // Connect() clicks without choosing a port, so it relies on the window starting with this one
    // selected.
    options.extraPort = QString::fromStdString(sim_->SlavePath());
    window_ = std::make_unique<CTarvixDlg>(options);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void Connect() {
    Click(Child<QPushButton>(window_.get(), 1003));
    QVERIFY(window_->State().connected.load() == 1);
  }
  // A new numbered directory for each row keeps the CSV of an earlier row from being taken for
  // this one's. Setting savedDir_ is what makes cleanup() change back.
  void EnterTempDir() {
    QVERIFY(tempDir_.isValid());
    savedDir_ = QDir::currentPath();
    const QString dir = tempDir_.filePath(QString::number(++tempCount_));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QDir::setCurrent(dir));
  }
  // Returns 0 for a missing file as well as an empty one, so a caller can simply wait for more
  // than 0.
  qint64 CsvSize() const {
    const QStringList files = QDir().entryList({"*.csv"}, QDir::Files);
    return files.isEmpty() ? 0 : QFileInfo(files[0]).size();
  }

  std::unique_ptr<MessageLog> log_;
  std::unique_ptr<sim::HubSimulator> sim_;
  std::unique_ptr<CTarvixDlg> window_;
  QTemporaryDir tempDir_;
  int tempCount_ = 0;
  QString savedDir_;
};

// Creates the QApplication that the widgets and qApp in initTestCase() need.
QTEST_MAIN(WindowHubTest)
#include "window_hub_test.moc"
