// The main window without a hub: start-up state and layout, the operator's commands and their
// refusals, the worker-side displays, recording, the about box and every way of closing.

#include <QAbstractButton>
#include <QApplication>
#include <QChartView>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QMessageBox>
#include <QSerialPortInfo>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "busiest_status.h"
#include "chart_labels.h"
#include "file_size_limit.h"
#include "gauge/parts_file.h"
#include "qt/application.h"
#include "qt/main_window.h"
#include "qt/modal_dialog.h"
#include "qt/page_window.h"
#include "qt/serial_ports.h"
#include "record_folder_settings.h"
#include "res/templates.h"
#include "settings/station_settings.h"
#include "window_fixture.h"

using namespace tarvix;
using namespace tarvix::qt;
using namespace tarvix::qt::testing;

namespace {

// Upper bound for the QTRY waits. They poll while running the event loop and go on as soon as the
// condition holds, so a generous value costs time only when a test fails.
constexpr int kTimeoutMs = 5000;

// Dialog units converted independently of the window code: average width of the 52 Latin
// letters and the character height of the window's font.
QRect FromDialogUnits(const QFont& font, int x, int y, int w, int h) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Average letter width rounded to the nearest pixel: dividing by 26 gives twice the average, and
  // adding 1 before halving rounds it. 338 pixels of letters give 13, then 14 / 2 = 7, for a true
  // average of 6.5.
  const int baseX = (letters / 26 + 1) / 2;
  const int baseY = metrics.height();
  // Horizontal units are quarters of baseX, vertical ones eighths of baseY; adding half the
  // divisor rounds to the nearest pixel. With baseX 7, x = 69 gives (483 + 2) / 4 = 121 for an
  // exact 120.75.
  const auto hx = [&](int v) { return (v * baseX + 2) / 4; };
  const auto vy = [&](int v) { return (v * baseY + 4) / 8; };
  // Width and height are rounded on their own, not taken from the converted edges. With baseX 7, x
  // = 3 and w = 3 give 5 and 5, so the right edge falls at 10, while 6 units converted at once
  // would give 11.
  return {hx(x), vy(y), hx(w), vy(h)};
}

QStringList Entries(QComboBox* box) {
  QStringList entries;
  for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  return entries;
}

// The newest sample is drawn at x = 0.
double NewestTrendPoint(qt::MainWindow& window) {
  // The comparison with 0.0 is exact, so a point drawn even slightly off x = 0 does not count as
  // the newest.
  for (const QPointF& point : window.Trend().Series()->points()) {
    if (point.x() == 0.0) return point.y();
  }
  // An empty trend gives NaN, which matches no expected reading, so a QTRY comparison keeps
  // waiting instead of taking a made-up 0 for a sample.
  return std::nan("");
}

bool TrendIsEmpty(qt::MainWindow& window) {
  return window.Trend().Series()->points().isEmpty();
}

// A good poll that carried every channel, channel c reading value(c), with channel 1 selected:
// what the acquisition thread reports after it.
template <typename Value>
PollCycle ShownCycle(Value value) {
  PollCycle cycle;
  cycle.readings.outcome = Outcome::kGood;
  cycle.readings.channels = kChannelCount;
  for (int c = 1; c <= kChannelCount; ++c) {
    // Channels count from 1 and the array from 0, so value(60) lands in values[59].
    cycle.readings.values[static_cast<std::size_t>(c - 1)] = value(c);
  }
  cycle.shown = true;
  // The sample belongs to channel 1, the one a new window has selected. A test that switches the
  // channel first would have to set another sample here.
  cycle.sample = cycle.readings.values[0];
  return cycle;
}

// Counts the events that carry worker updates into the window.
class MetaCallCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only counts: the base class's filter returns false, so the event still reaches the window
    // and its update runs as usual.
    if (event->type() == QEvent::MetaCall) ++count;
    return QObject::eventFilter(watched, event);
  }
  int count = 0;
};

// Splits a record file into its CRLF-terminated rows, without the terminators. A last piece
// without CRLF is dropped and makes *complete false; an empty file is complete with no rows. If
// the file cannot be opened, *complete is left untouched, so callers set it to false beforehand.
std::vector<QString> ReadRows(const QString& path, bool* complete) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString all = QString::fromLatin1(file.readAll());
  std::vector<QString> rows;
  qsizetype start = 0;
  // For "a\r\nb" the first search ends at 1, stores "a" and moves start to 3. The next finds
  // nothing, and start 3 against a size of 4 shows that "b" is an unfinished row.
  for (qsizetype end; (end = all.indexOf(QStringLiteral("\r\n"), start)) >= 0; start = end + 2) {
    rows.push_back(all.mid(start, end - start));
  }
  *complete = start == all.size();
  return rows;
}

}  // namespace

// Qt Test runs the private slots in the order they stand here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row. init() and cleanup()
// surround each of these runs, so a test or row starts with a new window and an empty message log
// and may change both freely.
class WindowTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs once, before the first init(), because the windows built there take their standard button
  // and menu texts from the installed translation. The message box tests also rely on the
  // application name set here.
  void initTestCase() {
    QVERIFY2(InstallChineseTranslations(*qApp), "Qt's Chinese translation is missing");
    NameApplication(*qApp);
  }

  // The log comes first: while it exists, messages are collected in it instead of opening a real
  // modal box, which would block the test. So a message raised while the window starts up is
  // caught too.
  void init() {
    log_ = std::make_unique<MessageLog>();
    OpenWindow({});
  }
  // Runs after a failed test as well. The window goes first, while the log can still take its
  // messages and the working folder is still the one it may have been recording into.
  void cleanup() {
    window_.reset();
    log_.reset();
    // savedDir_ is set only by EnterTempDir(), so a test that never left the starting folder
    // changes nothing here.
    if (!savedDir_.isEmpty()) QDir::setCurrent(savedDir_);
    savedDir_.clear();
  }

  // ---- start-up ----

  void startUpTexts_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("connect") << 1003 << "连接";
    QTest::newRow("record") << 1017 << "记录";
    QTest::newRow("switch") << 1011 << "切换显示";
    QTest::newRow("limits") << 1013 << "设置上下限";
    QTest::newRow("interval") << 1015 << "设置记录间隔";
    QTest::newRow("change parity") << 1021 << "改校验位";
    QTest::newRow("change baud") << 1023 << "改波特率";
    QTest::newRow("change address") << 1022 << "改地址";
    QTest::newRow("large display") << 1002 << "";
    QTest::newRow("channel") << 1010 << "1";
    QTest::newRow("record interval") << 1016 << "200";
    QTest::newRow("upper limit") << 1014 << "0.000";
    QTest::newRow("lower limit") << 1012 << "0.000";
    QTest::newRow("bus address") << 1018 << "128";
    QTest::newRow("new bus address") << 1020 << "128";
  }
  void startUpTexts() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QWidget* control = Child<QWidget>(window_.get(), id);
    QVERIFY(control != nullptr);
    // One table serves both kinds of control: a button is checked by its caption, anything else
    // must be a framed line edit that is not read-only.
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      QCOMPARE(button->text(), text);
    } else {
      auto* edit = qobject_cast<QLineEdit*>(control);
      QVERIFY(edit != nullptr);
      QCOMPARE(edit->text(), text);
      // This holds for the large display too, because that one is disabled rather than read-only.
      QVERIFY(!edit->isReadOnly());
      QVERIFY(edit->hasFrame());
    }
  }

  void framesAndLabels() {
    QStringList titles;
    // Direct children only, so that nothing inside the tab control's pages is counted as part of
    // the main window.
    for (auto* group : window_->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
      titles << group->title();
    }
    // The frames are compared as a set, hence both lists are sorted. The labels further down are
    // compared unsorted, so for them the order in which the window creates them counts.
    titles.sort();
    QStringList expected = {"设置阈值", "切换编号显示", "设置记录时间间隔(ms)", "修改参数",
                            "小数点"};
    expected.sort();
    QCOMPARE(titles, expected);
    QStringList labels;
    for (auto* label : window_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
      // Labels without text are left out, such as the one that holds the picture.
      if (!label->text().isEmpty()) labels << label->text();
    }
    QCOMPARE(labels, QStringList({"上限", "下限", "零件 0　合格 0　不合格 0　合格率 -"}));
    QCOMPARE(window_->windowTitle(), QStringLiteral("光栅接触式位移集线器软件V1.2"));
    QVERIFY(!window_->windowIcon().isNull());
    QVERIFY(!(window_->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window_->windowFlags() & Qt::WindowMaximizeButtonHint));
  }

  void listsInOrder_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected");
    const QStringList bauds = {"9600", "19200", "38400"};
    const QStringList parities = {"None,2停止位", "Odd,1停止位", "Even,1停止位"};
    QTest::newRow("baud") << 1007 << bauds << 2;
    QTest::newRow("new baud") << 1009 << bauds << 2;
    QTest::newRow("parity") << 1006 << parities << 0;
    QTest::newRow("new parity") << 1019 << parities << 0;
    // Sorted under the Chinese collation, 千 before 万; the handler maps by position.
    QTest::newRow("precision") << 1024 << QStringList({"千分精度", "万分精度"}) << 0;
  }
  void listsInOrder() {
    QFETCH(int, id);
    QFETCH(QStringList, entries);
    QFETCH(int, selected);
    auto* box = Child<QComboBox>(window_.get(), id);
    QVERIFY(box != nullptr);
    QVERIFY(box->isEditable());
    QCOMPARE(Entries(box), entries);
    QCOMPARE(box->currentIndex(), selected);
    // An editable box can show text that belongs to no entry, so the index alone would not prove
    // what the operator sees.
    QCOMPARE(box->currentText(), entries[selected]);
  }

  void portListIsTheSystemsPortsSortedWithTheFirstChosen() {
    QStringList names;
    for (const auto& info : QSerialPortInfo::availablePorts()) names << info.portName();
    auto* box = Child<QComboBox>(window_.get(), 1004);
    // The expected names are read from the machine the test runs on. Without ports both counts are
    // 0, the loops do nothing and the box must have no selection, which is index -1.
    QCOMPARE(box->count(), names.size());
    for (const QString& name : names) QVERIFY(Entries(box).contains(name));
    // Comparing neighbours is enough to prove the whole list sorted; case is ignored, so ttyACM0
    // and ttyacm1 would count as being in order.
    for (int i = 1; i < box->count(); ++i) {
      QVERIFY(box->itemText(i - 1).compare(box->itemText(i), Qt::CaseInsensitive) <= 0);
    }
    QCOMPARE(box->currentIndex(), names.isEmpty() ? -1 : 0);
  }

  // A stand-in for the kernel's tty class: which ttys are serial ports, in device order.
  void portNamesComeFromTheTtyClass() {
    namespace fs = std::filesystem;
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const fs::path devices = fs::path(root.path().toStdString()) / "devices";
    const fs::path ttyClass = fs::path(root.path().toStdString()) / "class";
    fs::create_directories(ttyClass);
    fs::create_directories(devices / "driver" / "serial8250");
    // name, its folder under devices, with a device behind it, driven by serial8250
    struct Tty {
      const char* name;
      const char* folder;
      bool device;
      bool serial8250;
    };
    // The five virtual entries kept or dropped by name alone show the limits of that rule: rfcomm3
    // is a port, while rfcomm256 and rfcommX are not, and tty0 and ptmx are left out as well.
    const Tty ttys[] = {
        {"ttyS0", "pnp0/00:01", true, false},
        {"ttyUSB0", "pci0/usb1/1-1:1.0/ttyUSB0", true, false},
        {"ttyTarvixNoUart", "platform/serial8250", true, true},  // no such device node
        {"tty0", "virtual", false, false},
        {"ptmx", "virtual", false, false},
        {"rfcomm3", "virtual", false, false},
        {"rfcomm256", "virtual", false, false},
        {"rfcommX", "virtual", false, false},
        {"tnt1", "virtual", false, false},
        {"ttyGS0", "virtual", false, false},
    };
    // Builds the links the kernel would provide. For ttyS0 the folder is
    // devices/pnp0/00:01/tty/ttyS0, class/ttyS0 points to it, and its "device" link points back up
    // to devices/pnp0/00:01. The real folders must exist before the links into them are made.
    for (const Tty& tty : ttys) {
      const fs::path device = devices / tty.folder;
      const fs::path dir = device / "tty" / tty.name;
      fs::create_directories(dir);
      fs::create_directory_symlink(dir, ttyClass / tty.name);
      // Virtual ttys get no "device" link; its absence is what tells them from ttys with hardware
      // behind them.
      if (!tty.device) continue;
      fs::create_directory_symlink(device, dir / "device");
      if (tty.serial8250)
        fs::create_directory_symlink(devices / "driver" / "serial8250", device / "driver");
    }
    // The order follows the device folders and not the table above: pci0 comes before pnp0, and
    // that before virtual, where the names decide. Hence ttyUSB0 stands ahead of ttyS0.
    const std::vector<std::string> expected = {"ttyUSB0", "ttyS0", "rfcomm3", "tnt1", "ttyGS0"};
    QCOMPARE(SerialPortNames(ttyClass.string()), expected);
    // A class folder that does not exist gives an empty list, not an exception.
    QVERIFY(SerialPortNames((ttyClass / "missing").string()).empty());
  }

  void extraPortIsListedAndChosen() {
    dialog::Options options;
    options.extraPort = "/tmp/tarvix-hub";
    // Options are handed over when a window is built, so the window from init() has to be replaced
    // by one that gets them.
    OpenWindow(options);
    auto* box = Child<QComboBox>(window_.get(), 1004);
    QVERIFY(Entries(box).contains("/tmp/tarvix-hub"));
    QCOMPARE(box->currentText(), QStringLiteral("/tmp/tarvix-hub"));
  }

  void stateStartsIdle() {
    MonitorState& state = window_->State();
    // Selected channels count from 0 in the state, while the box shows the same channel as "1".
    QCOMPARE(state.selectedChannel.load(), 0);
    QCOMPARE(state.scale.load(), 0.001f);
    QCOMPARE(state.recordIntervalMs.load(), 200);
    QCOMPARE(state.pollingEnabled.load(), uint8_t{0});
    QCOMPARE(state.recording.load(), uint8_t{0});
    QVERIFY(!state.link.Connected());
    QCOMPARE(state.quitRequested.load(), uint8_t{0});
    QVERIFY(state.port.port == nullptr);
    QVERIFY(!state.recordFile.IsOpen());
    // Both worker threads run from the start, even though polling and recording are off; the
    // closing tests check that this count falls to 0.
    QCOMPARE(state.RunningWorkers(), 2);
    for (int i = 0; i < kChannelCount; ++i) {
      QCOMPARE(state.values[static_cast<std::size_t>(i)].load(), 0.0f);
      QCOMPARE(state.limits.Channel(i).upper, 0.0f);
      QCOMPARE(state.limits.Channel(i).lower, 0.0f);
    }
    QVERIFY(TrendIsEmpty(*window_));
  }

  void largeDisplayChartAndPicture() {
    auto* large = Child<QLineEdit>(window_.get(), 1002);
    QVERIFY(!large->isEnabled());
    QCOMPARE(large->font().family(), QStringLiteral("Arial"));
    QCOMPARE(large->font().weight(), QFont::Black);
    const int cell = QFontMetrics(large->font()).height();
    // A range, not one number, because the height depends on the font the machine provides for the
    // requested family.
    QVERIFY2(cell <= 60 && cell >= 50, qPrintable(QString::number(cell)));
    auto* chart = Child<QChartView>(window_.get(), 1005);
    QVERIFY(chart != nullptr);
    QVERIFY(!chart->isEnabled());
    QVERIFY(chart->isVisible());
    int pictures = 0;
    for (auto* label : window_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (label->pixmap().isNull()) continue;
      ++pictures;
      // The picture is loaded into its label but kept hidden, so its size can be checked only
      // through the pixmap.
      QVERIFY(!label->isVisible());
      QCOMPARE(label->pixmap().size(), QSize(111, 112));
    }
    // Without this count the checks in the loop would pass just as well if there were no picture
    // label at all.
    QCOMPARE(pictures, 1);
  }

  // The value boxes draw their readings without shaping, which must not show: each draws a
  // reading as the same text shaped draws, digit for digit and pixel for pixel.
  void valueBoxesDrawReadingsAsShapedTextDoes_data() {
    QTest::addColumn<QString>("text");
    // The texts mix signs, points, repeated digits and neighbours such as 1 and 7, where shaping
    // could move a glyph by kerning. The empty text checks a box with nothing to draw.
    for (const char* text : {"0.000000", "3.500000", "-12.345678", "-0.000001", "1111.171717",
                             "-9876543210.123456", "0123456789", ""}) {
      QTest::newRow(*text != 0 ? text : "empty") << QString::fromLatin1(text);
    }
  }
  void valueBoxesDrawReadingsAsShapedTextDoes() {
    QFETCH(QString, text);
    // One box of each size of text field: the large display, then the first row of the first page
    // and the last row of the last page.
    for (QLineEdit* box : {Child<QLineEdit>(window_.get(), 1002), window_->Page(0)->ValueEdit(1),
                           window_->Page(5)->ValueEdit(10)}) {
      // Draws the text in the box with the given style strategy and returns the picture. Only the
      // strategy is replaced in the box's current font, so family, size and weight are the same in
      // both pictures.
      const auto drawn = [box, &text](QFont::StyleStrategy strategy) {
        QFont font = box->font();
        font.setStyleStrategy(strategy);
        box->setFont(font);
        box->setText(text);
        // A long text can scroll the box. With the caret at the start both pictures show the same
        // part of it.
        box->setCursorPosition(0);
        return box->grab().toImage();
      };
      // The font is kept because drawn() changes the box's own; its strategy is the one under
      // test, and the box gets it back once the pictures are compared.
      const QFont font = box->font();
      const QImage unshaped = drawn(font.styleStrategy());
      const QImage shaped = drawn(QFont::PreferDefault);
      QVERIFY2(unshaped == shaped, qPrintable(box->objectName()));
      box->setFont(font);
    }
  }

  void everyControlIsNamedByItsId() {
    for (int templateId : {102, 132, 133, 134, 135, 136, 137}) {
      const res::DialogTemplate* dialog = res::FindDialogTemplate(templateId);
      QVERIFY(dialog != nullptr);
      // Template 102 is the main window and 132 to 137 are the pages 0 to 5, so 134 leads to
      // Page(2).
      QWidget* host = templateId == 102 ? static_cast<QWidget*>(window_.get())
                                        : window_->Page(templateId - 132);
      for (const res::ControlTemplate& control : dialog->controls) {
        if (control.id == res::kNoId) continue;
        // Direct children only, so a control inside a page cannot stand in for a missing one of
        // the main window.
        QVERIFY2(host->findChild<QWidget*>(QString::number(control.id),
                                           Qt::FindDirectChildrenOnly) != nullptr,
                 qPrintable(QStringLiteral("%1 in %2").arg(control.id).arg(templateId)));
      }
    }
  }

  void positionsComeFromDialogUnits_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QRect>("units");
    QTest::newRow("connect button") << 1003 << QRect(69, 7, 39, 14);
    QTest::newRow("chart") << 1005 << QRect(7, 78, 386, 147);
    QTest::newRow("tab control") << 1001 << QRect(498, 7, 120, 218);
    QTest::newRow("large display") << 1002 << QRect(16, 40, 141, 28);
    QTest::newRow("record button") << 1017 << QRect(110, 7, 47, 14);
  }
  void positionsComeFromDialogUnits() {
    QFETCH(int, id);
    QFETCH(QRect, units);
    // The units count from the top left corner of the control's parent, as geometry() does, so the
    // two can be compared without mapping.
    const QRect expected =
        FromDialogUnits(window_->font(), units.x(), units.y(), units.width(), units.height());
    QCOMPARE(Child<QWidget>(window_.get(), id)->geometry(), expected);
  }

  void windowAndPageSizesComeFromTheirFonts() {
    // The template's size, and below it the station's row and the status line.
    const int below = res::FindControlsBelow(res::kMainTemplate).growth;
    // The growth is in dialog units like the template's 235, so it is added before the conversion;
    // adding converted heights could differ by a pixel of rounding.
    const QRect window = FromDialogUnits(window_->font(), 0, 0, 625, 235 + below);
    QCOMPARE(window_->size(), window.size());
    qt::PageWindow* page = window_->Page(0);
    // The pages use an 8 point font and the window a 9 point one, so the same units give different
    // pixels on each. Every rectangle is therefore converted with the font of the widget it
    // belongs to.
    QCOMPARE(page->font().pointSize(), 8);
    QCOMPARE(window_->font().pointSize(), 9);
    QCOMPARE(page->findChild<QWidget*>("1026")->geometry(),
             FromDialogUnits(page->font(), 40, 191, 49, 14));
    QCOMPARE(page->findChild<QWidget*>("1027")->geometry(),
             FromDialogUnits(page->font(), 97, 190, 30, 16));
  }

  void theBusiestStatusIsDrawnWholeInsideTheWindow() {
    const QString text = QString::fromStdString(tarvix::testing::BusiestStatusLine());
    QStatusBar* line = window_->StatusLine();
    line->showMessage(text);
    QVERIFY(window_->rect().contains(line->geometry()));
    // The space the wrapped text needs at the line's present width. If it took one line too many,
    // the rectangle would reach below line->rect() and the check would fail.
    const QRect needed =
        line->fontMetrics().boundingRect(line->rect(), Qt::AlignLeft | Qt::TextWordWrap, text);
    QVERIFY2(line->rect().contains(needed), qPrintable(QStringLiteral("%1x%2 in %3x%4: %5")
                                                           .arg(needed.width())
                                                           .arg(needed.height())
                                                           .arg(line->width())
                                                           .arg(line->height())
                                                           .arg(text)));
    // The tool tip is used only when text does not fit, so an empty one means that the line itself
    // considers the text fully shown.
    QVERIFY2(line->toolTip().isEmpty(), qPrintable(line->toolTip()));

    // The ink reaches a second line: one line would have cut the failures at the right edge.
    const QImage picture = line->grab().toImage();
    // The pixel in the top right corner stands for the background, so no ink may reach that
    // corner.
    const QRgb background = picture.pixel(picture.width() - 1, 0);
    // Both start beyond the opposite edge, so the first inked pixel sets them both. With no ink at
    // all, bottom - top stays negative and the check below fails.
    int top = picture.height();
    int bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (picture.pixel(x, y) == background) continue;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    // The ink of a single line is no taller than the font's height, so a greater distance means at
    // least two lines were drawn.
    QVERIFY2(bottom - top > line->fontMetrics().height(),
             qPrintable(QString::number(bottom - top)));

    // Where even its lines are too few, the whole text is still there to read.
    const QString longer = text + QStringLiteral(" | ") + text;
    line->showMessage(longer);
    QCOMPARE(line->toolTip(), longer);
    // Back to a text that fits, to prove that the tool tip is also taken away and not only set.
    line->showMessage(text);
    QVERIFY(line->toolTip().isEmpty());
  }

  void controlsKeepTheirPlaceWhenResized() {
    auto* chart = Child<QWidget>(window_.get(), 1005);
    const QRect before = chart->geometry();
    window_->resize(window_->size() + QSize(200, 150));
    // Lets the resize and anything it queued be handled first; comparing straight away could miss
    // a late move.
    QCoreApplication::processEvents();
    QCOMPARE(chart->geometry(), before);
  }

  // ---- tabs and pages ----

  void tabsShowExactlyTheirPage_data() {
    QTest::addColumn<int>("tab");
    for (int tab = 0; tab < kPageCount; ++tab) {
      QTest::addRow("tab %d", tab + 1) << tab;
    }
  }
  void tabsShowExactlyTheirPage() {
    QFETCH(int, tab);
    auto* tabs = Child<QWidget>(window_.get(), 1001);
    auto* bar = tabs->findChild<QTabBar*>();
    QCOMPARE(bar->count(), kPageCount);
    for (int k = 0; k < kPageCount; ++k) QCOMPARE(bar->tabText(k), QString::number(k + 1));
    // A real click on the bar, so that the path from the operator's mouse to the page switch is
    // tested, not just the switch.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    QCOMPARE(bar->currentIndex(), tab);
    // All pages are checked, not only the chosen one, because a page left visible would cover or
    // shine through the other.
    for (int k = 0; k < kPageCount; ++k) {
      QCOMPARE(window_->Page(k)->isVisible(), k == tab);
      QCOMPARE(window_->Logic().Page(k).pageIndex, k);
    }
    // The page fills the tab control below the tabs.
    const QRect page = window_->Page(tab)->geometry();
    QCOMPARE(window_->Page(tab)->parentWidget(), tabs);
    // QRect::bottom() is the last pixel row inside the bar, so the page may start on that very row
    // but no higher.
    QVERIFY(page.top() >= bar->geometry().bottom());
    QCOMPARE(page.left(), 1);
    // The page leaves a border free. In a tab control 200 wide and 300 high it covers columns 1 to
    // 197, and its last row is 298 of 0 to 299.
    QCOMPARE(page.width(), tabs->width() - 3);
    QCOMPARE(page.bottom(), tabs->height() - 2);
  }

  void pagesAreLabelledByChannel() {
    for (int k = 0; k < kPageCount; ++k) {
      QStringList labels;
      for (auto* label : window_->Page(k)->findChildren<QLabel*>()) labels << label->text();
      QStringList expected;
      // Page k starts at channel 10 * k + 1, so page 0 reads "1." to "10." and page 5 "51." to
      // "60.".
      for (int j = 1; j <= 10; ++j) expected << QStringLiteral("%1.").arg(10 * k + j);
      QCOMPARE(labels, expected);
      for (int row = 1; row <= 10; ++row) {
        QCOMPARE(window_->Page(k)->ZeroButton(row)->text(), QStringLiteral("清零"));
        QCOMPARE(window_->Page(k)->ValueEdit(row)->text(), QString());
      }
    }
  }

  void pageBoxByChannelNumber_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("channel");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("row");  // 0: no box written
    QTest::addColumn<QString>("text");
    // The row is the last digit of the channel number, with 0 meaning row 10: 37 goes to row 7 and
    // 60 to row 10. The page is not compared with the channel, which is why channel 0 still writes
    // a box on page 2.
    QTest::newRow("channel 10 on page 0") << 0 << 10 << 1.5f << 10 << "1.500000";
    QTest::newRow("channel 11 on page 1") << 1 << 11 << -0.0012f << 1 << "-0.001200";
    QTest::newRow("channel 60 on page 5") << 5 << 60 << 2.25f << 10 << "2.250000";
    QTest::newRow("channel 37 on page 3") << 3 << 37 << 0.0f << 7 << "0.000000";
    QTest::newRow("channel 0 writes box 10") << 2 << 0 << 4.0f << 10 << "4.000000";
    QTest::newRow("negative channel writes nothing") << 0 << -3 << 4.0f << 0 << "";
  }
  void pageBoxByChannelNumber() {
    QFETCH(int, page);
    QFETCH(int, channel);
    QFETCH(float, value);
    QFETCH(int, row);
    QFETCH(QString, text);
    window_->Logic().Page(page).ShowChannelValue(channel, value);
    // All ten boxes are read, so a value that also landed in a second row would be noticed.
    for (int r = 1; r <= 10; ++r) {
      QCOMPARE(PageBox(*window_, page, r)->text(), r == row ? text : QString());
    }
  }

  // ---- commands ----

  void refusedInputsChangeNothing_data() {
    QTest::addColumn<int>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("messages");
    const QStringList channel = {"编号1~60"};
    const QStringList interval = {"间隔时间1s~360000000ms"};
    const QStringList limit = {"间隔需要在500mm~-500mm内"};
    // A refused address ends the connect: nothing is opened, not even at address 0.
    const QStringList address = {"address in 1~255"};
    const QStringList newAddress = {"address should be in 1~254"};
    const QStringList port = {"连接失败"};
    // A 1 followed by 3000 zeros is too large for any integer type, so the number must be refused
    // by its size and not wrap round to something within the range.
    const QString longDigits = QStringLiteral("1") + QString(3000, QLatin1Char('0'));
    const QString longLetters(3000, QLatin1Char('x'));
    struct Box {
      const char* name;
      int edit;
      int button;
      QStringList messages;
    };
    // One row per box, through the real controls; every refused text is in the logic's suite
    // (tests/dialog/refused_inputs_test.cpp). Long texts: a box keeps all of what was typed.
    QTest::newRow("channel very long letters") << 1010 << longLetters << 1011 << channel;
    QTest::newRow("interval very long digits") << 1016 << longDigits << 1015 << interval;
    QTest::newRow("address huge") << 1018 << "99999999999999999999" << 1003 << address;
    QTest::newRow("new address non-ASCII") << 1020 << "十二" << 1022 << newAddress;
    // No port of that name: the connect says so, and the box's text is not cut to fit.
    QTest::newRow("port very long") << 1004 << "/tmp/" + longLetters << 1003 << port;
    QTest::newRow("upper overflow") << 1014 << "1e999" << 1013 << limit;
    QTest::newRow("lower 600 then non-ASCII") << 1012 << "600毫米" << 1013 << limit;
  }
  void refusedInputsChangeNothing() {
    QFETCH(int, edit);
    QFETCH(QString, text);
    QFETCH(int, button);
    QFETCH(QStringList, messages);
    MonitorState& state = window_->State();
    // Channel 5, limits 1/-1 and address 77 set first, so that "unchanged" is not just "zero".
    // The port box is emptied so that a connect fails at once instead of opening a port of
    // this machine; it still stores the address.
    TypeInto(Child<QComboBox>(window_.get(), 1004), "");
    // The switch has to come before the limits, because limits are stored for the channel selected
    // at that moment, here index 4.
    Type(Child<QLineEdit>(window_.get(), 1010), "5");
    Click(Child<QPushButton>(window_.get(), 1011));
    Type(Child<QLineEdit>(window_.get(), 1014), "1");
    Type(Child<QLineEdit>(window_.get(), 1012), "-1");
    Click(Child<QPushButton>(window_.get(), 1013));
    Type(Child<QLineEdit>(window_.get(), 1018), "77");
    // This connect is expected to fail and is only there to store address 77. Its message is
    // checked and then cleared, so that the log later holds nothing but the answer to the refused
    // input.
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList{"连接失败"});
    log_->messages.clear();

    // The port is typed into a list with an edit field, the other rows use plain edits; the lookup
    // as a list gives null for those.
    auto* box = Child<QComboBox>(window_.get(), edit);
    QLineEdit* input = box != nullptr ? box->lineEdit() : Child<QLineEdit>(window_.get(), edit);
    Type(input, text);
    // Proves that the box kept the whole text before the button reads it. A box that cut 3000
    // characters would change what is being tested.
    QCOMPARE(input->text(), text);
    Click(Child<QPushButton>(window_.get(), button));
    QCOMPARE(log_->Texts(), messages);
    // The connect's own messages carry its caption, the others the application's name.
    QCOMPARE(log_->messages[0].caption,
             messages[0] == "连接失败" ? QStringLiteral("连接提示") : QString());
    QCOMPARE(state.selectedChannel.load(), 4);
    QCOMPARE(state.recordIntervalMs.load(), 200);
    QCOMPARE(state.limits.Channel(4).upper, 1.0f);
    QCOMPARE(state.limits.Channel(4).lower, -1.0f);
    QCOMPARE(state.busAddress.load(), uint8_t{77});
    // When the address is the refused input, its box rightly still shows that text, so only the
    // other rows expect 77 in it.
    if (edit != 1018) QCOMPARE(Child<QLineEdit>(window_.get(), 1018)->text(), QStringLiteral("77"));
    QVERIFY(!state.link.Connected());
    QCOMPARE(state.pollingEnabled.load(), uint8_t{0});
    QVERIFY(state.port.port == nullptr);
    // The pages still hold address 0 although 77 is stored in the state: none of the connects
    // succeeded.
    for (int k = 0; k < kPageCount; ++k) QCOMPARE(window_->Logic().Page(k).busAddress, uint8_t{0});
    // Null means that no override cursor is left, so a connect that failed has also taken back its
    // wait cursor.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  void acceptedInputs_data() {
    QTest::addColumn<int>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("expected");
    // The expected number is the zero-based index, so channel 60 gives 59. Reading stops at the
    // first character that is not part of the number, so " 12abc" is channel 12 and gives 11.
    QTest::newRow("channel 60") << 1010 << "60" << 1011 << "channel" << 59.0;
    QTest::newRow("channel 1") << 1010 << "1" << 1011 << "channel" << 0.0;
    QTest::newRow("channel blank 12abc") << 1010 << " 12abc" << 1011 << "channel" << 11.0;
    QTest::newRow("channel +7") << 1010 << "+7" << 1011 << "channel" << 6.0;
    QTest::newRow("channel 12 then non-ASCII") << 1010 << "12号" << 1011 << "channel" << 11.0;
    QTest::newRow("channel leading zeros")
        << 1010 << QString(3000, QLatin1Char('0')) + "9" << 1011 << "channel" << 8.0;
    QTest::newRow("interval 1") << 1016 << "1" << 1015 << "interval" << 1.0;
    QTest::newRow("interval max") << 1016 << "360000000" << 1015 << "interval" << 360000000.0;
    QTest::newRow("interval 1500ms") << 1016 << "1500ms" << 1015 << "interval" << 1500.0;
    QTest::newRow("upper 500") << 1014 << "500" << 1013 << "upper" << 500.0;
    QTest::newRow("lower -500") << 1012 << "-500" << 1013 << "lower" << -500.0;
    // The state holds a float, widened to double for the comparison. 0.1f widens to about
    // 0.1000000015, which is too far from the double 0.1 to count as equal.
    QTest::newRow("upper 0.1 as float")
        << 1014 << "0.1" << 1013 << "upper" << static_cast<double>(0.1f);
    QTest::newRow("lower -0.25mm") << 1012 << "-0.25mm" << 1013 << "lower" << -0.25;
    QTest::newRow("upper 1.5 then non-ASCII") << 1014 << "1.5毫米" << 1013 << "upper" << 1.5;
    // Text that holds no number reads as 0, which is a limit like any other.
    QTest::newRow("upper no number") << 1014 << "abc" << 1013 << "upper" << 0.0;
    QTest::newRow("upper empty") << 1014 << "" << 1013 << "upper" << 0.0;
    QTest::newRow("lower blanks") << 1012 << "   " << 1013 << "lower" << 0.0;
    QTest::newRow("lower sign only") << 1012 << "-" << 1013 << "lower" << 0.0;
    QTest::newRow("upper non-ASCII") << 1014 << "五" << 1013 << "upper" << 0.0;
    QTest::newRow("lower very long letters")
        << 1012 << QString(3000, QLatin1Char('x')) << 1013 << "lower" << 0.0;
  }
  void acceptedInputs() {
    QFETCH(int, edit);
    QFETCH(QString, text);
    QFETCH(int, button);
    QFETCH(QString, field);
    QFETCH(double, expected);
    MonitorState& state = window_->State();
    // Channel 5, limits 1/-1 and interval 300 first, so that every expected value is a change.
    Type(Child<QLineEdit>(window_.get(), 1010), "5");
    Click(Child<QPushButton>(window_.get(), 1011));
    Type(Child<QLineEdit>(window_.get(), 1014), "1");
    Type(Child<QLineEdit>(window_.get(), 1012), "-1");
    // The preset pair leaves room on both sides of 0: an upper limit of 0 still lies above -1 and
    // a lower one of 0 below 1. Otherwise those rows would be refused as a reversed pair.
    Click(Child<QPushButton>(window_.get(), 1013));
    Type(Child<QLineEdit>(window_.get(), 1016), "300");
    Click(Child<QPushButton>(window_.get(), 1015));

    Type(Child<QLineEdit>(window_.get(), edit), text);
    Click(Child<QPushButton>(window_.get(), button));
    QCOMPARE(log_->Texts(), QStringList());
    // Read after the click, because the channel rows have just changed it. In the limit rows it is
    // still index 4, where the preset limits are.
    const int selected = state.selectedChannel.load();
    double actual = 0;
    if (field == "channel") actual = state.selectedChannel.load();
    if (field == "interval") actual = state.recordIntervalMs.load();
    if (field == "upper") actual = state.limits.Channel(selected).upper;
    if (field == "lower") actual = state.limits.Channel(selected).lower;
    QCOMPARE(actual, expected);
  }

  void limitsLandOnTheSelectedChannelOnly() {
    MonitorState& state = window_->State();
    Type(Child<QLineEdit>(window_.get(), 1010), "5");
    Click(Child<QPushButton>(window_.get(), 1011));
    Type(Child<QLineEdit>(window_.get(), 1014), "1.5");
    Type(Child<QLineEdit>(window_.get(), 1012), "-0.5");
    Click(Child<QPushButton>(window_.get(), 1013));
    // Every channel is looked at: typed channel 5 is index 4, and a limit stored one place off
    // would show at index 3 or 5.
    for (int i = 0; i < kChannelCount; ++i) {
      QCOMPARE(state.limits.Channel(i).upper, i == 4 ? 1.5f : 0.0f);
      QCOMPARE(state.limits.Channel(i).lower, i == 4 ? -0.5f : 0.0f);
    }
  }

  // Limits from the table, a limits file or the settings file may have more decimals than the
  // boxes' three: the boxes show them as they are, and setting a new upper limit leaves the
  // lower one as it was.
  void limitBoxesShowTheLimitsInForce_data() {
    QTest::addColumn<float>("upper");
    QTest::addColumn<float>("lower");
    QTest::addColumn<QString>("upperText");
    QTest::addColumn<QString>("lowerText");
    // The boxes show at least three decimals and more only if the value needs them: 0.05 is
    // "0.050", while 0.0505 keeps its fourth.
    QTest::newRow("three decimals") << 0.05f << -0.05f << "0.050"
                                    << "-0.050";
    QTest::newRow("four decimals") << 0.0505f << -0.0505f << "0.0505"
                                   << "-0.0505";
    QTest::newRow("below a thousandth") << 0.0004f << 0.0f << "0.0004"
                                        << "0.000";
    QTest::newRow("whole") << 500.0f << -12.0f << "500.000"
                           << "-12.000";
  }
  void limitBoxesShowTheLimitsInForce() {
    QFETCH(float, upper);
    QFETCH(float, lower);
    QFETCH(QString, upperText);
    QFETCH(QString, lowerText);
    dialog::LimitTable limits{};
    // Index 1 is channel 2, so the limits become visible only by switching, and the channel
    // selected at the start cannot show them by chance.
    limits[1] = {upper, lower};
    dialog::Options options;
    options.limits = limits;
    OpenWindow(options);
    Type(Child<QLineEdit>(window_.get(), 1010), "2");
    Click(Child<QPushButton>(window_.get(), 1011));
    QCOMPARE(Child<QLineEdit>(window_.get(), 1014)->text(), upperText);
    QCOMPARE(Child<QLineEdit>(window_.get(), 1012)->text(), lowerText);
    // Only the upper box is typed into, but the button reads both. The lower limit survives
    // because its box shows it in full: had -0.0505 been shown with three decimals, the shorter
    // number would now be stored.
    Type(Child<QLineEdit>(window_.get(), 1014), "499");
    Click(Child<QPushButton>(window_.get(), 1013));
    QCOMPARE(log_->Texts(), QStringList{});
    QCOMPARE(window_->State().limits.Channel(1).upper, 499.0f);
    QCOMPARE(window_->State().limits.Channel(1).lower, lower);
  }

  // A pair is stored whole or not at all; each refusal is one message of its own.
  void refusedPairStoresNeither_data() {
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("message");
    QTest::newRow("upper out") << "600"
                               << "-2"
                               << "间隔需要在500mm~-500mm内";
    QTest::newRow("lower out") << "2"
                               << "-600"
                               << "间隔需要在500mm~-500mm内";
    QTest::newRow("both out") << "600"
                              << "-600"
                              << "间隔需要在500mm~-500mm内";
    QTest::newRow("upper below lower") << "-1"
                                       << "2"
                                       << "上限不能小于下限";
  }
  void refusedPairStoresNeither() {
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(QString, message);
    MonitorState& state = window_->State();
    Type(Child<QLineEdit>(window_.get(), 1014), upper);
    Type(Child<QLineEdit>(window_.get(), 1012), lower);
    Click(Child<QPushButton>(window_.get(), 1013));
    QCOMPARE(log_->Texts(), QStringList{message});
    QCOMPARE(log_->messages[0].caption, QString());
    // No channel was switched, so the refused pair would have gone to channel 1, index 0, which
    // still has its starting zeros.
    QCOMPARE(state.limits.Channel(0).upper, 0.0f);
    QCOMPARE(state.limits.Channel(0).lower, 0.0f);
  }

  void precisionFollowsTheChosenEntry() {
    MonitorState& state = window_->State();
    auto* box = Child<QComboBox>(window_.get(), 1024);
    Choose(box, 1);
    QCOMPARE(box->currentText(), QStringLiteral("万分精度"));
    QCOMPARE(state.scale.load(), 0.0001f);
    Choose(box, 0);
    QCOMPARE(state.scale.load(), 0.001f);
    // Typing an entry's text into the box and leaving it chooses nothing: the list has no
    // selection any more, the text stays as typed and the scale as it was.
    TypeInto(box, "万分精度");
    Child<QLineEdit>(window_.get(), 1010)->setFocus();
    // Makes sure the focus really left the list, since leaving it is what might have chosen the
    // entry.
    QVERIFY(!box->lineEdit()->hasFocus());
    QCOMPARE(state.scale.load(), 0.001f);
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(box->currentText(), QStringLiteral("万分精度"));
    // The box already shows this very text, yet choosing the entry must still count as a change
    // and set the scale.
    Choose(box, 1);
    QCOMPARE(state.scale.load(), 0.0001f);
  }

  void typingIntoAListDeselectsAndKeepsTheText_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("port, a path") << 1004 << "/dev/ttyUSB7";
    QTest::newRow("parity, an entry's text") << 1006 << "Odd,1停止位";
    QTest::newRow("baud, an entry's text") << 1007 << "9600";
    // No completion: the start of an entry stays as typed.
    QTest::newRow("baud, the start of an entry") << 1007 << "96";
    QTest::newRow("parity, the start of an entry") << 1006 << "Odd";
    QTest::newRow("new baud, another rate") << 1009 << "57600";
    QTest::newRow("new parity, emptied") << 1019 << "";
  }
  void typingIntoAListDeselectsAndKeepsTheText() {
    QFETCH(int, id);
    QFETCH(QString, text);
    auto* box = Child<QComboBox>(window_.get(), id);
    // Starts from a real selection, so that index -1 afterwards is the effect of typing. The port
    // list can be empty on a machine without ports, and then there is nothing to choose.
    if (box->count() > 0) Choose(box, box->count() - 1);
    TypeInto(box, text);
    QCOMPARE(box->currentIndex(), -1);
    QCOMPARE(box->currentText(), text);
    QCOMPARE(box->lineEdit()->cursorPosition(), text.size());
    // Editing in the middle keeps the caret where the operator put it.
    box->lineEdit()->setCursorPosition(0);
    // Without Shift, QTest types the lower-case letter, so "9600" becomes "x9600" and the caret
    // stands at 1, right behind the new letter.
    QTest::keyClick(box->lineEdit(), Qt::Key_X);
    QCOMPARE(box->currentText(), QStringLiteral("x") + text);
    QCOMPARE(box->lineEdit()->cursorPosition(), 1);
  }

  void refusedAddressEndsTheConnect() {
    // Were the connect tried, it would fail on the emptied port box and say so.
    TypeInto(Child<QComboBox>(window_.get(), 1004), "");
    Type(Child<QLineEdit>(window_.get(), 1018), "256");
    Click(Child<QPushButton>(window_.get(), 1003));
    // Exactly one message. A second one, 连接失败, would show that the connect went on after the
    // address was refused.
    QCOMPARE(log_->Texts(), QStringList({"address in 1~255"}));
    QCOMPARE(log_->messages[0].caption, QString());
    QCOMPARE(window_->State().busAddress.load(), uint8_t{0});
    QVERIFY(!window_->State().link.Connected());
    QVERIFY(window_->State().port.port == nullptr);
    QCOMPARE(QApplication::overrideCursor(), nullptr);  // the arrow is back
  }

  void overLongPortNameIsRefusedNotCut() {
    const QString name = QStringLiteral("/tmp/") + QString(300, QLatin1Char('x'));
    TypeInto(Child<QComboBox>(window_.get(), 1004), name);
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(log_->Texts(), QStringList{"连接失败"});
    QVERIFY(window_->State().port.port == nullptr);
  }

  // ---- worker-side displays ----

  void workerUpdatesReachTheControls() {
    // The report comes from a second thread, as in the running program. Joining it proves only
    // that the report was handed over; the controls change once the wait below runs the UI
    // thread's event loop.
    std::thread worker([this] {
      window_->Logic().CycleCompleted(
          ShownCycle([](int channel) { return static_cast<float>(channel) * 0.5f + 3.0f; }));
    });
    worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), 1002)->text(),
                              QStringLiteral("3.500000"), kTimeoutMs);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
      // Each channel has a value of its own, such as 3.5 for channel 1 and 33 for channel 60, so a
      // swapped box shows up. Halves are exact in float and double, so the texts match to the last
      // digit.
      QCOMPARE(ChannelBox(*window_, channel)->text(),
               QString::asprintf("%f", static_cast<double>(channel) * 0.5 + 3.0));
    }
    QCOMPARE(NewestTrendPoint(*window_), 3.5);
  }

  // Which cycle and which samples the one task carries is the logic's rule, tested with it;
  // here, that the logic's one post is one queued event, run by the UI thread's loop.
  void busyUiThreadGetsOneQueuedEvent() {
    MetaCallCounter counter;
    window_->installEventFilter(&counter);
    // The UI thread handles nothing while the worker reports 200 cycles.
    std::thread worker([this] {
      for (int cycle = 1; cycle <= 200; ++cycle) {
        window_->Logic().CycleCompleted(
            ShownCycle([cycle](int) { return static_cast<float>(cycle); }));
      }
    });
    // join() blocks the UI thread without running its event loop, so all 200 reports are made
    // before the first one can be handled.
    worker.join();
    QCoreApplication::processEvents();
    window_->removeEventFilter(&counter);
    // 200 reports lead to one event, and the display then shows the last of them, 200, and not the
    // first.
    QCOMPARE(counter.count, 1);
    QCOMPARE(Child<QLineEdit>(window_.get(), 1002)->text(), QStringLiteral("200.000000"));
  }

  void channelSwitchClearsTheTrend_data() {
    QTest::addColumn<QString>("channel");
    // Choosing the channel that is already selected counts as a switch as well and clears its
    // trend.
    QTest::newRow("same channel") << "1";
    QTest::newRow("other channel") << "7";
  }
  void channelSwitchClearsTheTrend() {
    QFETCH(QString, channel);
    std::thread worker([this] {
      for (int i = 0; i < 5; ++i)
        window_->Logic().CycleCompleted(ShownCycle([](int) { return 1.5f; }));
    });
    worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(NewestTrendPoint(*window_), 1.5, kTimeoutMs);
    // A sample still on its way from before the switch must not reappear after it.
    std::thread late(
        [this] { window_->Logic().CycleCompleted(ShownCycle([](int) { return 2.5f; })); });
    // The worker has finished, but its update still waits in the UI thread's queue when the switch
    // is made.
    late.join();
    Type(Child<QLineEdit>(window_.get(), 1010), channel);
    Click(Child<QPushButton>(window_.get(), 1011));
    QVERIFY(TrendIsEmpty(*window_));
    QCoreApplication::processEvents();
    // The first check sees the clearing itself. This one comes after the queued events were
    // delivered, when the late 2.5 would have been drawn.
    QVERIFY(TrendIsEmpty(*window_));
    QCOMPARE(window_->State().selectedChannel.load(), channel.toInt() - 1);
  }

  void fittedTrendAndTabMarksFollowTheReadingsAndLimits() {
    auto* scale = Child<QComboBox>(window_.get(), 1033);
    QCOMPARE(Entries(scale), (QStringList{"趋势 ±25 mm", "趋势 自动"}));
    QCOMPARE(scale->currentIndex(), 0);
    // Under the defaults the chart has no title, as it always had.
    QVERIFY(Child<QChartView>(window_.get(), 1005)->chart()->title().isEmpty());

    Type(Child<QLineEdit>(window_.get(), 1014), "0.06");
    Type(Child<QLineEdit>(window_.get(), 1012), "0.04");
    Click(Child<QPushButton>(window_.get(), 1013));
    // Set in the state directly, which leaves channel 1 selected and its limit boxes alone. Index
    // 14 is channel 15, and channels 11 to 20 are on the page with index 1.
    window_->State().limits.SetChannel(14, {1.0f, -1.0f});  // channel 15, on page 2
    Choose(scale, 1);
    // Reports one cycle and waits until channel 1's value is the newest point. Successive calls
    // need different values for channel 1, or the wait would end on the point of the call before.
    const auto report = [this](float channel1, float channel15) {
      std::thread worker([this, channel1, channel15] {
        window_->Logic().CycleCompleted(ShownCycle([=](int c) {
          return c == 1 ? channel1 : c == 15 ? channel15 : 0.0f;
        }));
      });
      worker.join();
      QTRY_COMPARE_WITH_TIMEOUT(NewestTrendPoint(*window_), static_cast<double>(channel1),
                                kTimeoutMs);
    };
    report(0.05f, 9.0f);
    const QValueAxis& axis = *window_->Trend().LeftAxis();
    // The fitted axis must enclose both limits even though the only reading, 0.05, lies between
    // them; the width check that follows keeps the margins small against the 0.02 between the
    // limits.
    QVERIFY(axis.min() < 0.04 && axis.max() > 0.06);
    QVERIFY2(axis.max() - axis.min() < 0.05, qPrintable(QString::number(axis.max() - axis.min())));
    QCOMPARE(window_->Trend().LimitLines().size(), std::size_t{2});
    // The upper limit's line is the first and the lower one's the second. The expected values are
    // widened from float, as the stored limits are.
    QCOMPARE(window_->Trend().LimitLines()[0]->at(0).y(), static_cast<double>(0.06f));
    QCOMPARE(window_->Trend().LimitLines()[1]->at(0).y(), static_cast<double>(0.04f));

    // Channel 15 out of its limits: page 2's tab is red, its text still "2"; the others plain.
    auto* bar = Child<QWidget>(window_.get(), 1001)->findChild<QTabBar*>();
    QCOMPARE(bar->tabTextColor(1), QColor(0xB0, 0x00, 0x00));
    QCOMPARE(bar->tabText(1), QStringLiteral("2"));
    // An invalid colour means that the tab has none of its own. The remaining channels read 0 with
    // both limits at 0 and mark nothing.
    for (int tab : {0, 2, 3, 4, 5}) QVERIFY(!bar->tabTextColor(tab).isValid());
    // Channel 15 is back within 1 and -1, so its mark must go. Channel 1 rises above its upper
    // limit of 0.06, and the axis has to grow with the reading, not just with the limits.
    report(0.07f, 0.5f);
    QVERIFY(!bar->tabTextColor(1).isValid());
    QVERIFY(window_->Trend().LeftAxis()->max() > 0.07);

    // The fixed scale again: the chart of the start.
    Choose(scale, 0);
    QCOMPARE(window_->Trend().LeftAxis()->min(), -25.0);
    QCOMPARE(window_->Trend().LeftAxis()->max(), 25.0);
    // The two limit lines still exist under the fixed scale and are only hidden.
    for (const QLineSeries* line : window_->Trend().LimitLines()) QVERIFY(!line->isVisible());
    QCOMPARE(window_->Trend().Series()->pen().width(), 5);
  }

  // Under a Chinese locale the desktop's sans-serif is a CJK face, as if the application's font
  // were one: the trend's axis labels, both scales, are still drawn whole.
  void trendLabelsAreWholeUnderAChineseDesktopFont() {
    const QFont desktop = QApplication::font();
    // The font has to be in place before the window is built, as its widgets take it over then. It
    // is put back directly afterwards, so that the tests that follow do not inherit it.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), desktop.pointSize()));
    OpenWindow({});
    QApplication::setFont(desktop);
    auto* view = Child<QChartView>(window_.get(), 1005);
    const auto labels = [view] { return tarvix::qt::testing::ShownLabels(*view->scene()); };
    // Qt Charts cuts a label that has no room to "...".
    const auto whole = [&labels](const QString& shown) {
      // The labels are joined so that one search finds dots in any of them. The expected label
      // must also be there, otherwise a chart without labels would pass.
      const QStringList texts = labels();
      return texts.contains(shown) && !texts.join(QLatin1Char(' ')).contains(QStringLiteral("..."));
    };
    // Waits, since the chart lays out its labels only when the event loop runs. "-25" is the lower
    // end of the fixed scale, and "0.050" later on lies in the middle of the fitted limits.
    QTRY_VERIFY2_WITH_TIMEOUT(whole(QStringLiteral("-25")), qPrintable(labels().join(" ")),
                              kTimeoutMs);
    Type(Child<QLineEdit>(window_.get(), 1014), "0.06");
    Type(Child<QLineEdit>(window_.get(), 1012), "0.04");
    Click(Child<QPushButton>(window_.get(), 1013));
    Choose(Child<QComboBox>(window_.get(), 1033), 1);
    QTRY_VERIFY2_WITH_TIMEOUT(whole(QStringLiteral("0.050")), qPrintable(labels().join(" ")),
                              kTimeoutMs);
  }

  // ---- recording ----

  void recordButtonTogglesAndWritesAFile() {
    // Without a folder in its settings the program records into the working folder, so the test
    // moves to an empty one, where every CSV file is its own.
    EnterTempDir();
    auto* button = Child<QPushButton>(window_.get(), 1017);
    Type(Child<QLineEdit>(window_.get(), 1016), "20");
    Click(Child<QPushButton>(window_.get(), 1015));
    Click(button);
    QCOMPARE(button->text(), QStringLiteral("停止记录"));
    // Three rows prove that recording goes on at its interval and does not end after the first
    // row.
    QTRY_VERIFY_WITH_TIMEOUT(RowsInCsv() >= 3, kTimeoutMs);
    // The status line names the file by its whole path, while recording and after.
    const QString whole = QDir().absoluteFilePath(QDir().entryList({"*.csv"}, QDir::Files)[0]);
    const auto status = [this] { return window_->StatusLine()->currentMessage(); };
    QTRY_VERIFY2_WITH_TIMEOUT(status().contains(QStringLiteral("记录 %1：").arg(whole)),
                              qPrintable(status()), kTimeoutMs);
    Click(button);
    QCOMPARE(button->text(), QStringLiteral("记录"));
    QCOMPARE(window_->State().recording.load(), uint8_t{0});
    const QStringList files = QDir().entryList({"*.csv"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    bool complete = false;
    const auto rows = ReadRows(files[0], &complete);
    // Stopping must not cut a row in the middle: the file has to end with a line end.
    QVERIFY(complete);
    // The last row's count reaches the line with the record thread's report of it, after the
    // row went into the file: by the next refresh.
    QTRY_VERIFY2_WITH_TIMEOUT(
        status().contains(QStringLiteral("上次记录 %1：%2 行").arg(whole).arg(rows.size())),
        qPrintable(status()), kTimeoutMs);
    // A row with 120 commas has 121 fields.
    for (const QString& row : rows) QCOMPARE(row.count(QLatin1Char(',')) + 1, 121);
    // A second start makes a new file (kept once a row is in it; an empty one is removed).
    Click(button);
    QTRY_COMPARE_WITH_TIMEOUT(QDir().entryList({"*.csv"}, QDir::Files, QDir::Size).size(), 2,
                              kTimeoutMs);
    // Sorted by size and reversed, the front entry is the smallest file, which is the new one
    // until it has grown. Stopping before it has a row would have it removed, and the count of 2
    // below would fail.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo(QDir().entryList({"*.csv"}, QDir::Files, QDir::Size | QDir::Reversed).front())
                .size() > 0,
        kTimeoutMs);
    Click(button);
    QCOMPARE(QDir().entryList({"*.csv"}, QDir::Files).size(), 2);
    QVERIFY(log_->messages.empty());
  }

  void recordFileThatCannotBeCreatedIsReported_data() {
    QTest::addColumn<QString>("folder");  // the kept record folder; empty: the working one
    QTest::addColumn<QString>("message");
    QTest::newRow("working directory gone") << ""
                                            << "无法创建记录文件，未开始记录";
    QTest::newRow("kept folder missing")
        << "/nonexistent/tarvix-records"
        << "记录文件夹 /nonexistent/tarvix-records 无法写入，未开始记录";
  }
  void recordFileThatCannotBeCreatedIsReported() {
    QFETCH(QString, folder);
    QFETCH(QString, message);
    dialog::Options options;
    if (folder.isEmpty()) {
      // Even root cannot create a file in a folder that is gone.
      EnterTempDir();
      // Linux allows removing the folder a process is working in. The current path then leads
      // nowhere and new files in it fail; cleanup() goes back to the saved folder.
      QVERIFY(QDir().rmdir(QDir::currentPath()));
    } else {
      settings::StationSettings kept;
      kept.recordFolder = folder.toStdString();
      const std::string file = tempDir_.filePath(QStringLiteral("record-folder.ini")).toStdString();
      // SaveStation() returns an error text, so empty means that the settings were written and the
      // window opened below finds the folder in them.
      QVERIFY(settings::SaveStation(file, kept).empty());
      options.settingsFile = file;
    }
    OpenWindow(options);
    auto* button = Child<QPushButton>(window_.get(), 1017);
    Click(button);
    QCOMPARE(log_->Texts(), QStringList{message});
    QCOMPARE(button->text(), QStringLiteral("记录"));
    QCOMPARE(window_->State().recording.load(), uint8_t{0});
    // The recording never began, so the status line must mention neither a running nor a previous
    // record.
    QVERIFY2(!window_->StatusLine()->currentMessage().contains(QStringLiteral("记录")),
             qPrintable(window_->StatusLine()->currentMessage()));
  }

  void failedWriteStopsTheRecordAndSaysSo() {
    EnterTempDir();
    // The third row's write fails, as on a full disk.
    tarvix::testing::FileSizeLimit full(2000);
    QVERIFY(full.IsSet());
    auto* button = Child<QPushButton>(window_.get(), 1017);
    Type(Child<QLineEdit>(window_.get(), 1016), "5");
    Click(Child<QPushButton>(window_.get(), 1015));
    Click(button);
    QTRY_COMPARE_WITH_TIMEOUT(log_->Texts(), QStringList{"记录文件写入失败，记录已停止"},
                              kTimeoutMs);
    // Lifted before the test goes on, because the limit would also stop the new recording at the
    // end.
    full.Lift();
    QCOMPARE(button->text(), QStringLiteral("记录"));
    QCOMPARE(window_->State().recording.load(), uint8_t{0});
    bool complete = false;
    const auto rows = ReadRows(QDir().entryList({"*.csv"}, QDir::Files).value(0), &complete);
    // The row that failed must leave no fragment: the file ends after the second whole row.
    QVERIFY(complete);
    QCOMPARE(rows.size(), std::size_t{2});
    // The next press starts afresh.
    Click(button);
    QCOMPARE(button->text(), QStringLiteral("停止记录"));
  }

  // ---- boxes ----

  void realMessageBoxHasOkOnlyNoIconAndTheAppName() {
    log_.reset();  // the real box this time
    QString text, title;
    QStringList buttons;
    // Starts as true, so the check fails if no box ever opened and the handler never ran.
    bool icon = true;
    // Registered before the click that opens the box: a modal box keeps that click from returning,
    // so the handler has to run inside the box's own event loop, read what it needs and close it.
    WhenOpen<QMessageBox>(this, [&](QMessageBox* box) {
      text = box->text();
      title = box->windowTitle();
      icon = box->icon() != QMessageBox::NoIcon;
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      // Closes the box, which lets the click below return. value(0) is null if the box has no
      // buttons.
      box->buttons().value(0)->click();
    });
    Type(Child<QLineEdit>(window_.get(), 1010), "99");
    Click(Child<QPushButton>(window_.get(), 1011));
    QCOMPARE(text, QStringLiteral("编号1~60"));
    QCOMPARE(title, QStringLiteral("Tarvix"));
    QVERIFY(!icon);
    QCOMPARE(buttons, QStringList{"确定"});
  }

  void titleAndCaptionsReadExactlyAsGiven() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("光栅接触式位移集线器软件V1.2"));
    // The platform appends the application's display name to every title and caption when
    // one is set: the program sets none, so the display name follows the name.
    const QString name = QApplication::applicationName();
    // Qt falls back to the application name while no display name is set. The changed name showing
    // up as the display name therefore proves that none was set; the real name is restored before
    // the next box opens.
    QApplication::setApplicationName(QStringLiteral("probe"));
    const QString displayName = QApplication::applicationDisplayName();
    QApplication::setApplicationName(name);
    QCOMPARE(displayName, QStringLiteral("probe"));
    log_.reset();  // the real box
    QString title;
    WhenOpen<QMessageBox>(this, [&](QMessageBox* box) {
      title = box->windowTitle();
      box->buttons().value(0)->click();
    });
    TypeInto(Child<QComboBox>(window_.get(), 1004), "/nonexistent/tarvix-hub");
    Click(Child<QPushButton>(window_.get(), 1003));
    QCOMPARE(title, QStringLiteral("连接提示"));
  }

  void editContextMenuSpeaksChinese() {
    // The caller owns the menu this returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(Child<QLineEdit>(window_.get(), 1010)->createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    QVERIFY2(texts.join(' ').contains(QStringLiteral("复制")), qPrintable(texts.join(' ')));
  }

  void aboutBoxFromTheContextMenu() {
    QString menuItem, caption, label, okText;
    bool closed = false;
    WhenOpen<QMenu>(this, [&](QMenu* menu) {
      if (menu->actions().isEmpty()) return;
      menuItem = menu->actions().first()->text();
      // Registered from inside the menu's handler and before the item is triggered, because
      // triggering it opens the modal box and does not return until that box is closed.
      WhenOpen<qt::ModalDialog>(this, [&](qt::ModalDialog* about) {
        caption = about->windowTitle();
        for (auto* l : about->findChildren<QLabel*>()) {
          if (!l->text().isEmpty()) label = l->text();
        }
        auto* ok = about->findChild<QPushButton*>("1");
        okText = ok->text();
        Click(ok);
        // Noted while the box still exists; after trigger() returns it may be gone.
        closed = !about->isVisible();
      });
      menu->actions().first()->trigger();
      menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            window_->mapToGlobal(QPoint(5, 5)));
    // sendEvent() delivers at once, and menu and box run their own event loops within it, so all
    // the strings are filled when it returns.
    QApplication::sendEvent(window_.get(), &event);
    QCOMPARE(menuItem, QStringLiteral("关于 Tarvix(&A)..."));
    QCOMPARE(window_->AboutAction()->objectName(), QStringLiteral("16"));
    QCOMPARE(caption, QStringLiteral("关于 Tarvix"));
    QCOMPARE(label, QStringLiteral("Tarvix，版本 1.0"));
    QCOMPARE(okText, QStringLiteral("确定"));
    QVERIFY(closed);
  }

  // The limits table: its cells edited by the keyboard, a bad one refused by name with the table
  // left open, then OK applies every edit, and the main window's limit boxes follow.
  void limitsTableEditsAndAppliesOnOk() {
    Type(Child<QLineEdit>(window_.get(), res::kChannelEdit), "45");
    Click(Child<QPushButton>(window_.get(), res::kSwitchButton));
    QString caption, startText;
    int cells = 0;
    bool openAfterRefusal = false, closed = false;
    WhenOpen<qt::ModalDialog>(this, [&](qt::ModalDialog* table) {
      caption = table->windowTitle();
      const auto cell = [table](int base, int channel) {
        return Child<QLineEdit>(table, base + channel);
      };
      for (int c = 1; c <= kChannelCount; ++c) {
        // Adds 1 only if both the upper and the lower cell of the channel exist, so the sum equals
        // the channel count just when the table is complete.
        cells += cell(res::kTableUpperBase, c) != nullptr && cell(res::kTableLowerBase, c);
      }
      startText = cell(res::kTableUpperBase, 45)->text();
      Type(cell(res::kTableUpperBase, 45), "0.125");
      Type(cell(res::kTableLowerBase, 45), "-0.125");
      Type(cell(res::kTableUpperBase, 3), "2");
      // In the main window's boxes text without a number reads as 0, but a table cell refuses it
      // and names its channel and side.
      Type(cell(res::kTableLowerBase, 3), "abc");
      auto* ok = Child<QPushButton>(table, res::kOkCommand);
      Click(ok);
      openAfterRefusal = table->isVisible();
      Type(cell(res::kTableLowerBase, 3), "1");
      Click(ok);
      closed = !table->isVisible();
    });
    Click(Child<QPushButton>(window_.get(), res::kLimitsTableButton));
    QCOMPARE(caption, QStringLiteral("上下限表"));
    QCOMPARE(cells, kChannelCount);
    QCOMPARE(startText, QStringLiteral("0"));
    QCOMPARE(log_->Texts(),
             QStringList{QStringLiteral("通道 3 的下限需要是 -500 到 500 之间的数")});
    QVERIFY(openAfterRefusal);
    QVERIFY(closed);
    MonitorState& state = window_->State();
    QCOMPARE(state.limits.Channel(44).upper, 0.125f);
    QCOMPARE(state.limits.Channel(44).lower, -0.125f);
    QCOMPARE(state.limits.Channel(2).upper, 2.0f);
    QCOMPARE(state.limits.Channel(2).lower, 1.0f);
    // Channel 45 was selected before the table opened, so its new limits show in the main window
    // without another switch, in that window's own form with three decimals.
    QCOMPARE(Child<QLineEdit>(window_.get(), res::kUpperLimitEdit)->text(),
             QStringLiteral("0.125"));
    QCOMPARE(Child<QLineEdit>(window_.get(), res::kLowerLimitEdit)->text(),
             QStringLiteral("-0.125"));
  }

  // A cell's refusal belongs to the table, as on Windows, not to the main window that the
  // table blocks (the box was centred on that one).
  void limitsTableRefusalBelongsToTheTable() {
    QWidget* open = nullptr;
    WhenOpen<qt::ModalDialog>(this, [&](qt::ModalDialog* table) {
      open = table;
      Type(Child<QLineEdit>(table, res::kTableUpperBase + 1), "abc");
      Click(Child<QPushButton>(table, res::kOkCommand));
      // The refusal leaves the table open, so it is closed here; otherwise the click that opened
      // it would never return.
      QTest::keyClick(table, Qt::Key_Escape);
    });
    Click(Child<QPushButton>(window_.get(), res::kLimitsTableButton));
    QCOMPARE(log_->messages.size(), std::size_t{1});
    QVERIFY(open != nullptr);
    // Pointers only: the table is gone by now.
    QVERIFY2(log_->messages[0].owner == open, "the box belongs to another window");
  }

  // Esc leaves the limits as they were, whatever the cells held.
  void limitsTableCancelChangesNothing() {
    WhenOpen<qt::ModalDialog>(this, [&](qt::ModalDialog* table) {
      // 9 above a lower limit of 0 is a valid pair, so the limits stay as they were because of Esc
      // and not because of a refusal.
      Type(Child<QLineEdit>(table, res::kTableUpperBase + 1), "9");
      QTest::keyClick(table, Qt::Key_Escape);
    });
    Click(Child<QPushButton>(window_.get(), res::kLimitsTableButton));
    QCOMPARE(window_->State().limits.Channel(0).upper, 0.0f);
    QVERIFY(log_->messages.empty());
  }

  // ---- closing ----

  void everyWayOfClosingShutsDownOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Esc") << "escape";
  }
  void everyWayOfClosingShutsDownOnce() {
    QFETCH(QString, how);
    auto* edit = Child<QLineEdit>(window_.get(), 1010);
    // With the focus in an edit, Enter and Esc go through that control first and must still reach
    // the dialog.
    edit->setFocus();
    if (how == "close") window_->close();
    if (how == "enter") QTest::keyClick(edit, Qt::Key_Return);
    if (how == "escape") QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!window_->isVisible());
    // Only Enter accepts the dialog. The int{} conversion is needed because QCOMPARE wants the
    // same type on both sides and result() returns an int.
    QCOMPARE(window_->result(), how == "enter" ? int{QDialog::Accepted} : int{QDialog::Rejected});
    QCOMPARE(window_->State().quitRequested.load(), uint8_t{1});
    // The count has fallen from 2 to 0 by the time closing returns, so no worker can still call
    // into a window that is about to be destroyed.
    QCOMPARE(window_->State().RunningWorkers(), 0);
    window_->Shutdown();  // a second shutdown is harmless
  }

  // ---- parts ----

  void partsByTheMeasureButtonAndItsKey() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    std::string error;
    const dialog::Options options = tarvix::testing::RecordingInto(
        folder.path().toStdString(), folder.filePath(QStringLiteral("tarvix.ini")).toStdString(),
        &error);
    QCOMPARE(error, std::string());
    OpenWindow(options);
    MonitorState& state = window_->State();
    state.link.Opened();  // as after a connect; the polls come from here
    state.limits.SetChannel(1, {0.5f, 0.0f});
    // Channel 2 reads 0.25 within its limits of 0.5 and 0. All the others read 1 against limits of
    // 0 and 0, and the part still passes, so such channels do not count in the verdict.
    PollCycle cycle = ShownCycle([](int c) { return c == 2 ? 0.25f : 1.0f; });
    cycle.readings.polls = 1;
    window_->Logic().CycleCompleted(cycle);
    // The part is taken from the reading on display, so the test waits until the cycle has reached
    // the window.
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLineEdit>(window_.get(), 1002)->text(),
                              QStringLiteral("1.000000"), kTimeoutMs);
    auto* result = Child<QLabel>(window_.get(), 1036);
    auto* counts = Child<QLabel>(window_.get(), 1037);
    QVERIFY(result != nullptr && counts != nullptr);

    Click(Child<QPushButton>(window_.get(), 1034));
    QCOMPARE(result->text(), QStringLiteral("合格"));
    QCOMPARE(result->palette().color(QPalette::WindowText), QColor(0x006000));
    // The verdict in the result's own font, given to the label while it was still empty.
    QCOMPARE(result->font().family(), QStringLiteral("Arial"));
    QCOMPARE(result->font().weight(), QFont::Bold);
    const int cell = QFontMetrics(result->font()).height();
    QVERIFY2(cell <= 24 && cell >= 20, qPrintable(QString::number(cell)));

    // The key from a box being typed into: the box keeps its text, the part is taken.
    auto* edit = Child<QLineEdit>(window_.get(), 1010);
    Type(edit, "12");
    // The reading stays at 0.25, but the upper limit falls to 0.1, so the next part fails without
    // another poll.
    state.limits.SetChannel(1, {0.1f, 0.0f});
    QTest::keyClick(edit, Qt::Key_F2);
    QCOMPARE(edit->text(), QStringLiteral("12"));
    QCOMPARE(result->text(), QStringLiteral("不合格"));
    QCOMPARE(result->palette().color(QPalette::WindowText), QColor(0xB00000));
    // One good part out of two gives 50.0%. After the reset below there are no parts to divide by,
    // and the rate is shown as "-".
    QCOMPARE(counts->text(), QStringLiteral("第 2 件　零件 2　合格 1　不合格 1　合格率 50.0%"));

    const QStringList files = QDir(folder.path()).entryList({"parts-*.csv"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    // Read back while the window is still open, so both parts must be in the file already and not
    // wait for closing.
    const gauge::PartsRead read = gauge::ReadPartsFile(folder.filePath(files[0]).toStdString());
    QCOMPARE(QString::fromStdString(read.error), QString());
    QCOMPARE(read.parts.size(), std::size_t{2});
    QVERIFY(read.parts[0].ok && !read.parts[1].ok);

    // Answers the question with yes for as long as it exists, so the reset goes through without a
    // real box.
    QuestionLog yes(true);
    Click(Child<QPushButton>(window_.get(), 1038));
    QCOMPARE(yes.Texts(), QStringList{"确定将零件计数和件号清零吗？"});
    QCOMPARE(counts->text(), QStringLiteral("零件 0　合格 0　不合格 0　合格率 -"));
    QCOMPARE(result->text(), QString());
  }

  void enterOnAButtonClicksIt() {
    auto* button = Child<QPushButton>(window_.get(), 1011);
    Type(Child<QLineEdit>(window_.get(), 1010), "3");
    button->setFocus();
    // The same key pressed in an edit closes the window. On a focused button it has to run that
    // button's command and leave the window open.
    QTest::keyClick(button, Qt::Key_Return);
    QVERIFY(window_->isVisible());
    QCOMPARE(window_->State().selectedChannel.load(), 2);
  }

 private:
  void OpenWindow(dialog::Options options) {
    // The old window is destroyed before the new one is built, so the two never run their workers
    // side by side.
    window_.reset();
    // Set here for every window, whatever the caller's options say; they are passed by value, so
    // the caller's copy stays as it is.
    options.settle = std::chrono::milliseconds(0);
    window_ = std::make_unique<qt::MainWindow>(options);
    window_->show();
    // Clicks, focus and grabbed pictures need a window that is really on the screen, which show()
    // alone does not wait for.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void EnterTempDir() {
    QVERIFY(tempDir_.isValid());
    // The counter gives each call a folder of its own, "1", "2" and so on, so CSV files of earlier
    // tests are never counted.
    const QString dir = tempDir_.filePath(QString::number(++tempCount_));
    QVERIFY(QDir().mkpath(dir));
    // Taken before the change, since cleanup() needs it to get back.
    savedDir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir));
  }
  int RowsInCsv() const {
    const QStringList files = QDir().entryList({"*.csv"}, QDir::Files);
    if (files.isEmpty()) return 0;
    // Deliberately ignored: the file is read while it is being written, and ReadRows() leaves out
    // a row whose line end is not there yet.
    bool complete = false;
    return static_cast<int>(ReadRows(files[0], &complete).size());
  }

  std::unique_ptr<MessageLog> log_;
  // Declared after the log, so it is also destroyed before it if cleanup() has not already reset
  // both.
  std::unique_ptr<qt::MainWindow> window_;
  // Shared by all tests and deleted with its subfolders when the test object goes.
  QTemporaryDir tempDir_;
  int tempCount_ = 0;
  QString savedDir_;
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
