#include "qt/dialog_template.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyleOptionTabWidgetFrame>
#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <string_view>

#include "qt/wrapped_text.h"
#include "res/images.h"

namespace tarvix::qt {
namespace {

constexpr char kSortedProperty[] = "tarvixSortedList";

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A Windows drop-down combo box: a text of its own beside the list.
void MakeEditable(QComboBox* box) {
  // The line edit given straight: setEditable would make the dropped list's window too, long
  // before anyone opens it.
  auto* edit = new QLineEdit(box);
  edit->setPalette(box->palette());
  // A completer of no list, so that the box makes none over its own: the one it makes is set
  // up with proxies of the list, only to be taken away again below.
  edit->setCompleter(new QCompleter(edit));
  box->setLineEdit(edit);
  // Enter adds nothing, typing completes nothing.
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setCompleter(nullptr);
  // Only a choice from the list selects an entry: a typed text that matches one must not
  // select it when the box loses focus or takes Enter.
  QObject::disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
  QObject::disconnect(box->lineEdit(), &QLineEdit::returnPressed, box, nullptr);
  // Typing deselects, as in a Windows drop-down whose list is closed: a command then reads
  // no selection (-1), whatever the text says. The typed text itself stays.
  QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, [box](const QString& typed) {
    if (box->currentIndex() < 0) return;
    QLineEdit* edit = box->lineEdit();
    const int cursor = edit->cursorPosition();
    box->setCurrentIndex(-1);  // clears the text too
    edit->setText(typed);
    edit->setCursorPosition(cursor);
  });
  // A chosen entry too long for the box shows from its start, as in a Windows combo box.
  QObject::connect(box, &QComboBox::currentIndexChanged, box,
                   [box] { box->lineEdit()->setCursorPosition(0); });
}

// The frame picture of a group box, read as the PNG it is: the style's own loading of it
// guesses the format, which loads every image plugin to ask it, on the first paint.
const QPixmap& GroupBoxFramePicture() {
  static const QPixmap picture = [] {
    QImageReader reader(
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
  }();
  return picture;
}

// A picture's key from numbers: asprintf's parsing of a format cost more than the drawing
// the picture saves.
QString PictureKey(std::initializer_list<qint64> parts) {
  std::array<char, 256> text{};
  char* at = text.data();
  for (const qint64 part : parts) {
    at = std::to_chars(at, text.data() + text.size() - 1, part, 16).ptr;
    *at++ = '-';
  }
  return QString::fromLatin1(text.data(), at - text.data());
}

// Qt's raster engine hands every blend of 96 spans or more to its thread pool and waits for it.
// A frame's tall edges are a span a row, so each paint of a tall frame woke the pool's threads
// again and again, and on a busy machine those hand-offs took longer than the drawing. Drawn in
// bands this short (the tab frame's outline: two spans a row), every blend stays on this
// thread; the pixels are those of one pass.
constexpr int kBandRows = 32;

void DrawInBands(QPainter* painter, const QRect& area, const std::function<void()>& draw) {
  // A frame too short for its own corners is still drawn, in one pass, as the style draws it.
  if (area.height() <= kBandRows) {
    draw();
    return;
  }
  for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
    painter->save();
    painter->setClipRect(QRect(area.left(), top, area.width(), kBandRows), Qt::IntersectClip);
    draw();
    painter->restore();
  }
}

// The status bar's own drawing keeps to one line and cuts a busy station's status, whose last
// items are its failures: this one wraps between words, and where even its lines are too few
// the whole text is its tooltip. Each message is laid out once, for its tooltip and its paints.
class WrappingStatusBar final : public QStatusBar {
 public:
  explicit WrappingStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
      text_.Update(text, font(), this, width());
      setToolTip(text_.FitsIn(rect()) ? QString() : text);
      // QStatusBar repaints only its message's own margin-inset rectangle for a new message;
      // this text begins at the left edge and may end at the right.
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Laid out again only when the width or the font changed since the message came.
    text_.Update(currentMessage(), font(), this, width());
    QPainter painter(this);
    painter.setPen(palette().windowText().color());
    text_.Draw(painter, rect());
  }

 private:
  WrappedText text_;
};

// Draws the frames that cost most for what they show from pictures made once, with the same
// pixels as the style's own drawing. An edit box's panel: a value box is repainted whole for
// each new value, and stroking its rounded frame anew was most of that. A push button's panel:
// the style's own cache keeps one for each state, and the window's becoming active after its
// first paint drew every button anew. A group box's frame: the Fusion picture, read without the
// plugin search.
class FramePictureStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameGroupBox && baseStyle()->name() == QLatin1String("fusion") &&
        !GroupBoxFramePicture().isNull()) {
      DrawGroupBoxFrame(option, painter, widget);
      return;
    }
    if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        element == PE_PanelLineEdit && frame != nullptr) {
      DrawFromPicture(element, *frame, frame->lineWidth, painter, widget);
      return;
    }
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        element == PE_PanelButtonCommand && button != nullptr) {
      DrawFromPicture(element, *button, button->features, painter, widget);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

 private:
  // `detail`: what of the option's own kind changes the drawing.
  template <typename Option>
  void DrawFromPicture(PrimitiveElement element, const Option& option, qint64 detail,
                       QPainter* painter, const QWidget* widget) const {
    const qreal ratio = painter->device()->devicePixelRatio();
    const auto keyFor = [&](QStyle::State state) {
      return PictureKey({element, option.rect.width(), option.rect.height(),
                         static_cast<qint64>(state.toInt()),
                         static_cast<qint64>(option.palette.cacheKey()), detail, option.direction,
                         qRound(ratio * 1000)});
    };
    const QString key = keyFor(option.state);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
      // Where a palette's active and inactive colours are alike, the window's being activated
      // changes nothing of these panels: the picture made before serves.
      if (!option.palette.isEqual(QPalette::Active, QPalette::Inactive) ||
          !QPixmapCache::find(keyFor(option.state ^ State_Active), &picture)) {
        picture = QPixmap(option.rect.size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        Option atOrigin = option;
        atOrigin.rect.moveTopLeft({0, 0});
        QPainter onPicture(&picture);
        QProxyStyle::drawPrimitive(element, &atOrigin, &onPicture, widget);
        onPicture.end();
      }
      QPixmapCache::insert(key, picture);
    }
    painter->drawPixmap(option.rect.topLeft(), picture);
  }

 private:
  // Fusion's frame: below the title, or a little below the top when there is none.
  void DrawGroupBoxFrame(const QStyleOption* option, QPainter* painter,
                         const QWidget* widget) const {
    constexpr int kTopMargin = 3;
    constexpr int kCorner = 6;
    const auto* group = qobject_cast<const QGroupBox*>(widget);
    const int top = group != nullptr && !group->isCheckable() && group->title().isEmpty()
                        ? kTopMargin
                        : std::max(baseStyle()->pixelMetric(PM_ExclusiveIndicatorHeight),
                                   option->fontMetrics.height()) +
                              kTopMargin;
    const QRect frame = option->rect.adjusted(0, top, 0, 0);
    DrawInBands(painter, frame, [&] {
      qDrawBorderPixmap(painter, frame, QMargins(kCorner, kCorner, kCorner, kCorner),
                        GroupBoxFramePicture());
    });
  }
};

// One for the edit boxes, push buttons and group boxes of the application, over a style of the
// application's own kind; none when that kind cannot be made again: the boxes then keep the
// application's style.
QStyle* FrameStyle() {
  static QPointer<QStyle> style;
  if (style.isNull()) {
    QStyle* own = QStyleFactory::create(QApplication::style()->name());
    if (own == nullptr) return nullptr;
    style = new FramePictureStyle(own);
    style->setParent(qApp);
  }
  return style;
}

void DrawFramesFromPictures(QWidget* control) {
  if (QStyle* frames = FrameStyle()) control->setStyle(frames);
}

QWidget* MakeControl(const res::ControlTemplate& control, QWidget* window, const DialogUnits& units,
                     const CustomFactory& makeCustom) {
  using res::ControlKind;
  const QString text = Text(res::Text(control.text));
  QRect rect = units.ToPixels(control.x, control.y, control.width, control.height);
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton: {
      auto* button = new QPushButton(text, window);
      button->setDefault(control.kind == ControlKind::kDefPushButton);
      DrawFramesFromPictures(button);
      widget = button;
      break;
    }
    case ControlKind::kEdit: {
      auto* edit = new QLineEdit(text, window);
      edit->setFrame((control.style & res::kBorder) != 0);
      if (edit->hasFrame()) DrawFramesFromPictures(edit);
      widget = edit;
      break;
    }
    case ControlKind::kComboBox: {
      auto* box = new QComboBox(window);
      box->setProperty(kSortedProperty, (control.style & res::kSortedList) != 0);
      // The template's height includes the dropped list; the closed box is one line high.
      rect.setHeight(std::min(rect.height(), box->sizeHint().height()));
      if (!(control.style & res::kDropList)) MakeEditable(box);
      widget = box;
      break;
    }
    case ControlKind::kGroupBox: {
      auto* group = new QGroupBox(text, window);
      // Only a frame: clicks reach the controls inside it.
      group->setAttribute(Qt::WA_TransparentForMouseEvents);
      DrawFramesFromPictures(group);
      widget = group;
      break;
    }
    case ControlKind::kStatic: {
      auto* label = new QLabel(text, window);
      // A static of several lines' height wraps its words, as a Windows static does, so that a
      // long note is not cut off at the right.
      label->setWordWrap(rect.height() >= 2 * label->fontMetrics().lineSpacing());
      widget = label;
      break;
    }
    case ControlKind::kPicture: {
      auto* picture = new QLabel(window);
      const QPixmap bitmap = res::LoadBitmap(control.imageId);
      picture->setPixmap(bitmap);
      rect.setSize(bitmap.size());  // a bitmap control takes its bitmap's size
      widget = picture;
      break;
    }
    case ControlKind::kIcon: {
      auto* icon = new QLabel(window);
      icon->setPixmap(ImageIcon(control.imageId).pixmap(32, 32));
      rect.setSize(QSize(32, 32));  // an icon control shows the standard icon size
      widget = icon;
      break;
    }
    case ControlKind::kTabControl:
      widget = new TabControl(window);
      break;
    case ControlKind::kCustom:
      widget = makeCustom ? makeCustom(control, window) : new QWidget(window);
      break;
    case ControlKind::kStatusLine:
      widget = new WrappingStatusBar(window);
      break;
  }
  widget->setObjectName(QString::number(control.id));
  widget->setGeometry(rect);
  if (control.style & res::kDisabled) widget->setEnabled(false);
  if (control.style & res::kHidden) widget->hide();
  if (control.kind == ControlKind::kGroupBox) widget->lower();
  return widget;
}

}  // namespace

DialogUnits DialogUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(letters / 26 + 1) / 2, metrics.height()};
}

QFont DialogFont(const res::DialogTemplate& dialog) {
  QFont font;
  // The template's face exists only on Windows; its stand-in must have the
  // Chinese glyphs, or every label falls back glyph by glyph.
  font.setFamilies({Text(dialog.fontFace), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
  font.setPointSize(dialog.fontPoints);
  font.setWeight(QFont::Normal);
  return font;
}

TabControl::TabControl(QWidget* parent) : QWidget(parent), tabBar_(new QTabBar(this)) {
  tabBar_->setDrawBase(false);
  tabBar_->setFocusPolicy(Qt::TabFocus);
  tabBar_->setExpanding(false);
}

QRect TabControl::PageRect() const {
  QRect client = rect();
  client.setTop(client.top() + tabBar_->sizeHint().height());
  return client.adjusted(1, 0, -2, -1);
}

void TabControl::LayoutTabs() {
  tabBar_->setGeometry(0, 0, width(), tabBar_->sizeHint().height());
}

void TabControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutTabs();
}

void TabControl::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.tabBarSize = tabBar_->sizeHint();
  frame.rect = rect().adjusted(0, frame.tabBarSize.height() - 1, 0, 0);
  frame.shape = QTabBar::RoundedNorth;
  const auto draw = [&] {
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  };
  // The value boxes' repaints over the frame, once a poll, are a region of small rectangles
  // whose clip keeps Qt's blends short: one pass, for bands cost them more than they save. A
  // whole paint, or one rectangle of it, goes in bands.
  if (event->region().rectCount() > 1) {
    draw();
    return;
  }
  DrawInBands(&painter, frame.rect.intersected(event->rect()), draw);
}

std::map<int, QWidget*> BuildFromTemplate(const res::DialogTemplate& dialog, QWidget* window,
                                          const CustomFactory& makeCustom) {
  const QFont font = DialogFont(dialog);
  window->setFont(font);
  const DialogUnits units = DialogUnits::ForFont(font);
  const res::ControlsBelow below = res::FindControlsBelow(dialog.id);
  window->resize(units.X(dialog.width), units.Y(dialog.height + below.growth));
  const std::string_view caption = res::Text(dialog.caption);
  if (!caption.empty()) window->setWindowTitle(Text(caption));
  std::map<int, QWidget*> controls;
  for (const auto& list : {dialog.controls, below.controls}) {
    for (const res::ControlTemplate& control : list) {
      QWidget* widget = MakeControl(control, window, units, makeCustom);
      if (control.id != res::kNoId) controls[control.id] = widget;
    }
  }
  return controls;
}

QIcon ImageIcon(int id) {
  if (id != res::kMainIcon) return res::LoadIcon(id);
  if (QGuiApplication::windowIcon().isNull()) {
    QGuiApplication::setWindowIcon(res::LoadIcon(res::kMainIcon));
  }
  return QGuiApplication::windowIcon();
}

int CompareEntries(const QString& a, const QString& b) {
  // Every ASCII character in its place in the Chinese collation, case aside: blanks,
  // punctuation and symbols, digits, then other scripts' letters, then the Latin letters.
  // Characters outside ASCII share one place, so entries that differ only there keep the
  // order they were added in: the precision list's, added in their collation order, stay in it.
  // Without a collator no collation data is loaded at start-up.
  static constexpr std::string_view kOrder =
      "\t\n\v\f\r _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789";
  const auto weight = [](QChar c) -> int {
    const char16_t u = c.unicode();
    if (u >= 0x80) return static_cast<int>(kOrder.size());
    const char ascii = static_cast<char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
    if (ascii >= 'a' && ascii <= 'z') return static_cast<int>(kOrder.size()) + 1 + (ascii - 'a');
    const auto at = kOrder.find(ascii);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);  // control characters
  };
  const qsizetype common = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < common; ++i) {
    if (const int step = weight(a[i]) - weight(b[i]); step != 0) return step;
  }
  return static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size());
}

void AddString(QComboBox* box, const QString& text) {
  if (!box->property(kSortedProperty).toBool()) {
    box->addItem(text);
    return;
  }
  int at = 0;
  while (at < box->count() && CompareEntries(box->itemText(at), text) <= 0) ++at;
  box->insertItem(at, text);
}

}  // namespace tarvix::qt
