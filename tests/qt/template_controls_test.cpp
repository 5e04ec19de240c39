// Controls built from the templates where they are drawn or ordered by the window itself.
// The sorted lists' own order beside the Chinese collation they used to take from ICU: the
// same lists for the texts they hold, added in the order the window adds them; port names,
// which come in the order of their device paths, also the other way round. The edit boxes' and
// push buttons' panels, drawn from a picture of them, beside the same control drawn by the style
// itself, the window active and not; the group boxes' frames, drawn from the style's picture read
// apart, and the tab control's frame, both drawn in bands, beside the style's drawing in one pass.
// A font sized as Windows sizes it, by its character cell: the largest em whose cell fits. The
// status line, laid out once per message, beside QPainter::drawText of the same text.
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <QStatusBar>
#include <QStyleOptionTabWidgetFrame>
#include <QTest>
#include <QWidget>
#include <array>
#include <functional>
#include <utility>

#include "busiest_status.h"
#include "paint_regions.h"
#include "qt/dialog_template.h"
#include "qt/main_window.h"
#include "qt/wrapped_text.h"
#include "res/resource_ids.h"

namespace {

constexpr std::array kControls = {
    tarvix::res::ControlTemplate{1, tarvix::res::ControlKind::kComboBox, "", 0, 0, 80, 30,
                                 tarvix::res::kSortedList},
};
constexpr tarvix::res::DialogTemplate kDialog{900, "", 100, 40, 9, "", 0, kControls};

constexpr std::array kPanelControls = {
    tarvix::res::ControlTemplate{1, tarvix::res::ControlKind::kEdit, "", 4, 4, 60, 14,
                                 tarvix::res::kBorder},
    tarvix::res::ControlTemplate{2, tarvix::res::ControlKind::kPushButton, "Zero", 4, 20, 40, 14,
                                 0},
    tarvix::res::ControlTemplate{3, tarvix::res::ControlKind::kDefPushButton, "OK", 50, 20, 40, 14,
                                 0},
};
constexpr tarvix::res::DialogTemplate kPanelDialog{901, "", 100, 40, 9, "", 0, kPanelControls};

constexpr std::array kGroupControls = {
    tarvix::res::ControlTemplate{1, tarvix::res::ControlKind::kGroupBox, "Limits", 4, 4, 90, 50, 0},
    tarvix::res::ControlTemplate{2, tarvix::res::ControlKind::kGroupBox, "", 100, 4, 40, 20, 0},
};
constexpr tarvix::res::DialogTemplate kGroupDialog{902, "", 150, 60, 9, "", 0, kGroupControls};

constexpr std::array kTabControls = {
    tarvix::res::ControlTemplate{1, tarvix::res::ControlKind::kTabControl, "", 4, 4, 140, 50, 0},
};
constexpr tarvix::res::DialogTemplate kTabDialog{904, "", 150, 60, 9, "", 0, kTabControls};

// Heights of a frame against the bands it is drawn in: shorter than one, a whole number of
// them, a row over, and many of them.
constexpr std::array kFrameHeights = {0, 20, 64, 97, 333, 700};

// A change to a control, between two looks of it.
using ControlChange = std::function<void(QWidget*)>;

// Another window of `control`'s window takes the activation from it.
void ActivateAnotherWindow(QWidget* control) {
  // A window of its own, for a child window leaves its parent active; it goes with the window.
  auto* other = new QWidget;
  QObject::connect(control->window(), &QObject::destroyed, other, [other] { delete other; });
  other->resize(40, 40);
  other->show();
  other->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(other));
  QVERIFY(!control->isActiveWindow());
}

// The list under the collation, entries inserted after those they tie with.
QStringList Collated(const QStringList& added) {
  QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  QStringList list;
  for (const QString& text : added) {
    qsizetype at = 0;
    while (at < list.size() && collator.compare(list[at], text) <= 0) ++at;
    list.insert(at, text);
  }
  return list;
}

// The status line alone, as the main window places it, in the main window's font.
QStatusBar* BuildStatusLine(QWidget* window) {
  using namespace tarvix::res;
  static const ControlTemplate control =
      *FindControl(*FindDialogTemplate(kMainTemplate), kStatusLine);
  const DialogTemplate& main = *FindDialogTemplate(kMainTemplate);
  const DialogTemplate dialog{903,
                              "",
                              main.width,
                              main.height + FindControlsBelow(kMainTemplate).growth,
                              main.fontPoints,
                              main.fontFace,
                              0,
                              {&control, 1}};
  return qobject_cast<QStatusBar*>(tarvix::qt::BuildFromTemplate(dialog, window).at(kStatusLine));
}

// The status line's picture as QPainter::drawText makes it over the line's own background.
QImage DrawnByDrawText(QStatusBar* line, const QString& text) {
  line->clearMessage();
  QImage picture = line->grab().toImage();
  QPainter painter(&picture);
  painter.setFont(line->font());
  painter.setPen(line->palette().windowText().color());
  painter.drawText(line->rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
  painter.end();
  line->showMessage(text);
  return picture;
}

// An installed family whose lines are a leading apart, or none: the status line's own have none.
QString FamilyWithLeading() {
  for (const QString& family : QFontDatabase::families()) {
    if (QFontMetricsF(QFont(family, 9)).leading() > 0) return family;
  }
  return {};
}

}  // namespace

Q_DECLARE_METATYPE(ControlChange)

class TemplateControlsTest : public QObject {
  Q_OBJECT
 private slots:
  void sameAsTheCollation_data() {
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("anyOrder");
    QTest::newRow("precision") << QStringList{QStringLiteral("千分精度"),
                                              QStringLiteral("万分精度")}
                               << false;
    QTest::newRow("serial ports") << QStringList{"ttyS10",  "ttyS2",    "ttyUSB0", "ttyS0",
                                                 "ttyACM0", "ttyUSB10", "ttyUSB1", "ttyAMA0",
                                                 "ttymxc1", "rfcomm0",  "ttyS",    "ttys1"}
                                  << true;
    QTest::newRow("kept or typed ports")
        << QStringList{"ttyUSB0",
                       "tcp://192.168.1.20:4001",
                       "TCP://hub-2:502",
                       "/dev/ttyUSB0",
                       "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
                       "COM3",
                       "com10",
                       "ttyUSB0 ",
                       "tcp://[fe80::1%eth0]:4001",
                       "tcp://hub_1:502",
                       "tcp://hub.local:502",
                       "ttyUSB0~",
                       "$port",
                       "ttyUSB0#1",
                       "ttyUSB0+1",
                       "a@b",
                       "ttyUSB0&",
                       QStringLiteral("端口1"),
                       "ttyS0"}
        << true;
  }
  void sameAsTheCollation() {
    QFETCH(QStringList, added);
    QFETCH(bool, anyOrder);
    QList<QStringList> orders = {added};
    if (anyOrder) orders.append(QStringList(added.rbegin(), added.rend()));
    for (const QStringList& order : orders) {
      QWidget window;
      const auto controls = tarvix::qt::BuildFromTemplate(kDialog, &window);
      auto* box = qobject_cast<QComboBox*>(controls.at(1));
      QVERIFY(box != nullptr);
      for (const QString& text : order) tarvix::qt::AddString(box, text);
      QStringList shown;
      for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
      QCOMPARE(shown, Collated(order));
    }
  }

  void panelLooksAsTheStyleDrawsIt_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<ControlChange>("change");
    const std::pair<const char*, ControlChange> changes[] = {
        {"as built", [](QWidget*) {}},
        {"disabled", [](QWidget* control) { control->setEnabled(false); }},
        {"focused", [](QWidget* control) { control->setFocus(); }},
        {"resized", [](QWidget* control) { control->resize(control->width() + 9, 40); }},
        {"red text, grey ground",
         [](QWidget* control) {
           QPalette palette = control->palette();
           for (auto role : {QPalette::Text, QPalette::ButtonText}) palette.setColor(role, Qt::red);
           for (auto role : {QPalette::Base, QPalette::Button})
             palette.setColor(role, Qt::lightGray);
           control->setPalette(palette);
         }},
        // A picture made while the window was active, where its look when inactive is the same.
        {"window made inactive", ActivateAnotherWindow},
        // Where it is not, the active look must not be shown for the inactive one.
        {"own inactive colours, window made inactive",
         [](QWidget* control) {
           QPalette palette = control->palette();
           for (auto role : {QPalette::Base, QPalette::Button, QPalette::Window})
             palette.setColor(QPalette::Inactive, role, Qt::yellow);
           control->setPalette(palette);
           (void)control->grab();  // drawn active in these colours
           ActivateAnotherWindow(control);
         }},
    };
    for (const auto& [id, kind] :
         {std::pair{1, "edit box"}, {2, "push button"}, {3, "default push button"}}) {
      for (const auto& [name, change] : changes)
        QTest::addRow("%s, %s", kind, name) << id << change;
    }
  }
  void panelLooksAsTheStyleDrawsIt() {
    QFETCH(int, id);
    QFETCH(ControlChange, change);
    QApplication::setCursorFlashTime(0);  // a focused box shows its cursor in every picture
    QWidget window;
    window.resize(200, 80);
    const auto controls = tarvix::qt::BuildFromTemplate(kPanelDialog, &window);
    QWidget* control = controls.at(id);
    QVERIFY(control->style() != QApplication::style());  // drawn from its picture
    if (auto* box = qobject_cast<QLineEdit*>(control)) {
      QVERIFY(box->hasFrame());
      box->setText(QStringLiteral("-12.345678"));
      box->setCursorPosition(0);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    (void)control->grab();  // drawn once before the change: a picture kept from it would show
    change(control);
    const QImage drawn = control->grab().toImage();
    control->setStyle(nullptr);  // the application's style, drawing the panel itself
    QCOMPARE(drawn, control->grab().toImage());
  }

  void groupBoxFrameLooksAsTheStyleDrawsIt_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("height");  // 0: as built
    for (const int height : kFrameHeights) {
      QTest::addRow("with a title, height %d", height) << 1 << height;
      QTest::addRow("without a title, height %d", height) << 2 << height;
    }
  }
  void groupBoxFrameLooksAsTheStyleDrawsIt() {
    QFETCH(int, id);
    QFETCH(int, height);
    QWidget window;
    window.resize(320, 760);
    auto* group =
        qobject_cast<QGroupBox*>(tarvix::qt::BuildFromTemplate(kGroupDialog, &window).at(id));
    QVERIFY(group != nullptr);
    QVERIFY(group->style() != QApplication::style());  // its frame from the picture read apart
    if (height > 0) group->resize(group->width(), height);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage drawn = group->grab().toImage();
    group->setStyle(nullptr);
    QCOMPARE(drawn, group->grab().toImage());
  }

  void tabFrameLooksAsTheStyleDrawsIt_data() {
    QTest::addColumn<int>("height");  // 0: as built
    QTest::addColumn<QRect>("part");  // the part painted; null: all of it
    for (const int height : kFrameHeights) {
      QTest::addRow("height %d", height) << height << QRect();
      // A repaint of part of the frame, as under a value box, is drawn in bands of its own.
      if (height == 0 || height > 100)
        QTest::addRow("height %d, a part", height) << height << QRect(7, 41, 90, 250);
    }
  }
  void tabFrameLooksAsTheStyleDrawsIt() {
    QFETCH(int, height);
    QFETCH(QRect, part);
    QWidget window;
    window.resize(320, 760);
    auto* tabs = qobject_cast<tarvix::qt::TabControl*>(
        tarvix::qt::BuildFromTemplate(kTabDialog, &window).at(1));
    QVERIFY(tabs != nullptr);
    tabs->TabBar()->addTab(QStringLiteral("1-10"));
    tabs->TabBar()->hide();  // the frame alone
    if (height > 0) tabs->resize(tabs->width(), height);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect painted = part.isNull() ? tabs->rect() : part.intersected(tabs->rect());
    const QImage drawn = tabs->grab(painted).toImage();

    QImage expected(tabs->size(), drawn.format());
    expected.setDevicePixelRatio(drawn.devicePixelRatio());
    expected.fill(tabs->palette().window().color());
    QPainter painter(&expected);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(tabs);
    frame.rect = tabs->rect().adjusted(0, tabs->TabBar()->sizeHint().height() - 1, 0, 0);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = tabs->TabBar()->sizeHint();
    tabs->style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, tabs);
    painter.end();
    QCOMPARE(drawn, expected.copy(painted));
  }

  // The status line lays each message out once for its tooltip and its paints: the same pixels
  // as drawText's, at the size it has when the message comes and at another one later.
  void statusLineLooksAsDrawTextDrawsIt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("resized");
    QTest::addColumn<bool>("leading");  // in a font whose lines are a leading apart
    QTest::addColumn<bool>("fits");
    const QString busiest = QString::fromStdString(tarvix::testing::BusiestStatusLine());
    const QString chinese =
        QStringLiteral("串口打开失败：端口被其他程序占用，请关闭其他程序后重试");
    const QSize narrow(300, 40);
    const QSize belowOneLine(500, 14);
    QTest::newRow("one line") << QStringLiteral("/dev/ttyUSB0: 读取中 | 9.8 次/秒") << narrow
                              << false << true;
    QTest::newRow("the busiest, on three lines") << busiest << QSize(700, 30) << false << true;
    QTest::newRow("taller than the line")
        << busiest + QStringLiteral(" | ") + busiest << narrow << false << false;
    QTest::newRow("a word wider than the line")
        << QStringLiteral("记录 ") + QString(400, u'x') + QStringLiteral(" 行") << belowOneLine
        << false << false;
    QTest::newRow("Chinese, no blanks")
        << chinese + chinese + chinese + chinese << belowOneLine << false << true;
    QTest::newRow("mixed") << QStringLiteral("Channel 3 zeroed | 通道 3 清零 | ") + busiest
                           << narrow << false << true;
    QTest::newRow("tabs, returns, newlines")
        << QStringLiteral("a\tb\tc\r d\nsecond line\n\nfourth") << belowOneLine << false << false;
    QTest::newRow("empty") << QString() << narrow << false << true;
    QTest::newRow("lines a leading apart") << busiest << narrow << true << true;
    QTest::newRow("lines a leading apart, taller than the line")
        << busiest + QStringLiteral(" | ") + busiest << narrow << true << false;
  }
  void statusLineLooksAsDrawTextDrawsIt() {
    QFETCH(QString, text);
    QFETCH(QSize, resized);
    QFETCH(bool, leading);
    QFETCH(bool, fits);
    QWidget window;
    QStatusBar* line = BuildStatusLine(&window);
    QVERIFY(line != nullptr);
    if (leading) {
      const QString family = FamilyWithLeading();
      if (family.isEmpty()) QSKIP("no font installed whose lines are a leading apart");
      line->setFont(QFont(family, line->font().pointSize()));
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    constexpr int kFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    QCOMPARE(line->rect().contains(line->fontMetrics().boundingRect(line->rect(), kFlags, text)),
             fits);

    line->showMessage(QStringLiteral("an earlier message"));
    (void)line->grab();  // a layout kept from it would show
    line->showMessage(text);
    // Known at once, before any paint.
    QCOMPARE(line->toolTip(), fits ? QString() : text);
    const QImage drawn = line->grab().toImage();
    QCOMPARE(drawn, DrawnByDrawText(line, text));

    line->resize(resized);
    const QImage drawnResized = line->grab().toImage();
    QCOMPARE(drawnResized, DrawnByDrawText(line, text));
  }

  // A new message repaints the whole line: its text begins at the left edge, where QStatusBar
  // itself repaints nothing for a message, and the last message's pixels would stay there.
  void aNewMessageRepaintsTheWholeLine() {
    QWidget window;
    QStatusBar* line = BuildStatusLine(&window);
    QVERIFY(line != nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    line->showMessage(QStringLiteral("16 rows"));
    QCoreApplication::sendPostedEvents();
    tarvix::qt::testing::PaintRegions regions(line);
    line->showMessage(QStringLiteral("48 rows"));
    QTRY_VERIFY(!regions.painted.isEmpty());
    QCOMPARE(regions.painted.boundingRect(), line->rect());
  }

  // The layout itself over every height a few lines take, in a rectangle inside a larger
  // picture: drawText's fit, its pixels and its clip at each, also where the lines drawn end
  // exactly at the bottom with more below.
  void wrappedTextFitsAndDrawsAsDrawTextAtEveryHeight_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("leading");
    const QString busiest = QString::fromStdString(tarvix::testing::BusiestStatusLine());
    QTest::newRow("the busiest") << busiest << false;
    QTest::newRow("the busiest, lines a leading apart") << busiest << true;
    QTest::newRow("newlines, lines a leading apart")
        << QStringLiteral("一\ntwo\n三\nfour\n五") << true;
  }
  void wrappedTextFitsAndDrawsAsDrawTextAtEveryHeight() {
    QFETCH(QString, text);
    QFETCH(bool, leading);
    QWidget window;
    QStatusBar* line = BuildStatusLine(&window);
    QVERIFY(line != nullptr);
    QFont font = line->font();
    if (leading) {
      const QString family = FamilyWithLeading();
      if (family.isEmpty()) QSKIP("no font installed whose lines are a leading apart");
      font = QFont(family, font.pointSize());
    }
    constexpr int kFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    const QFontMetrics metrics(font);
    for (const int width : {300, 700}) {
      tarvix::qt::WrappedText wrapped;
      for (int height = 1; height <= 8 * metrics.height(); ++height) {
        const QRect rect(20, 30, width, height);
        wrapped.Update(text, font, nullptr, width);
        const QString where = QStringLiteral("%1x%2").arg(width).arg(height);
        QVERIFY2(wrapped.FitsIn(rect) == rect.contains(metrics.boundingRect(rect, kFlags, text)),
                 qPrintable(where));
        QImage picture(width + 40, 8 * metrics.height() + 60, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QImage reference = picture;
        QPainter painter(&picture);
        wrapped.Draw(painter, rect);
        painter.end();
        painter.begin(&reference);
        painter.setFont(font);
        painter.drawText(rect, kFlags, text);
        painter.end();
        QVERIFY2(picture == reference, qPrintable(where));
      }
    }
  }

  void windowsFontTakesTheLargestEmWhoseCellFits_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("weight");
    // The large display's and the part result's, then cells far from the em the search starts
    // at, above and below.
    for (const auto& [height, weight] :
         {std::pair{60, 1000}, {24, 700}, {2, 400}, {9, 400}, {13, 400}, {37, 700}, {120, 1000}}) {
      QTest::addRow("%d px, weight %d", height, weight) << height << weight;
    }
  }
  void windowsFontTakesTheLargestEmWhoseCellFits() {
    QFETCH(int, height);
    QFETCH(int, weight);
    const QFont font = tarvix::qt::WindowsFont({height, height / 3, weight, "Arial"});
    QFont em = font;
    em.setStretch(QFont::AnyStretch);  // the cell is the em's, before the width is fitted
    const auto cell = [&em](int pixels) {
      em.setPixelSize(pixels);
      return QFontMetrics(em).height();
    };
    const int pixels = font.pixelSize();
    QVERIFY2(pixels >= 1 && pixels <= height, qPrintable(QString::number(pixels)));
    QVERIFY2(pixels == 1 || cell(pixels) <= height, qPrintable(QString::number(cell(pixels))));
    QVERIFY2(pixels == height || cell(pixels + 1) > height,
             qPrintable(QString::number(cell(pixels + 1))));
  }
};

QTEST_MAIN(TemplateControlsTest)
#include "template_controls_test.moc"
