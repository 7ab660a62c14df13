/*
 * Turns a KivoraTheme and a text scaler into the look of standard Qt widgets. applyKivoraTheme is
 * the way in: it installs the proxy style, stores theme and scaler as the application's, then sets
 * the palette, font and style sheet built from them, and last tells listeners. The style sheet
 * carries most of the look, the palette gives colours to code that reads roles, and KivoraStyle
 * answers the hints and metrics Qt asks a style for. Text sizes pass through the scaler; paddings,
 * radii and minimum heights do not.
 */
#include "ui/design/kivora_style.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>
#include "ui/design/k_motion.h"
#include "ui/design/kivora_tokens.h"

namespace kivora {

namespace {

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 faded by
// 0.4 ends at 0.2.
QColor faded(QColor c, double a) {
  c.setAlphaF(static_cast<float>(c.alphaF() * a));
  return c;
}

// An opaque colour as #RRGGBB.
QString hexColor(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }

// Rounds to whole pixels, so a scaled text size of 12.13 becomes 12px.
QString px(double v) { return QString::number(qRound(v)) + QStringLiteral("px"); }

// The order is the order of preference: the chosen family first, then the theme's fallbacks. Each
// name is quoted so that one with spaces stays a single family in the style sheet.
QString families(const KivoraTheme& theme, const QString& first) {
  QStringList quoted;
  for (const QString& f : qtFontFamilies(QStringList{first} + theme.fontFallback))
    quoted << QLatin1Char('"') + f + QLatin1Char('"');
  return quoted.join(QStringLiteral(", "));
}

}  // namespace

// Keeps the alpha, which hexColor drops. Alpha is written as a fraction with three decimals: black
// with alpha 128 of 255 becomes rgba(0, 0, 0, 0.502).
QString cssColor(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(QString::number(c.alphaF(), 'f', 3));
}

// The proxy owns the Fusion style and passes on whatever the overrides below do not answer, so the
// base look does not depend on the desktop's native style.
KivoraStyle::KivoraStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int KivoraStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_ToolTip_WakeUpDelay:
      return KivoraTheme::of(widget).components.tooltipDelayMs;
    case SH_Widget_Animate:
    case SH_Widget_Animation_Duration:
      // Zero turns off Qt's own widget animations along with the application's. With motion on,
      // the break lets Fusion give its usual answer.
      if (KMotion::animationsDisabled(widget)) return 0;
      break;
    case SH_DialogButtonBox_ButtonsHaveIcons:
      return 0;
    default:
      break;
  }
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int KivoraStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  const KivoraTheme& theme = KivoraTheme::of(widget);
  switch (metric) {
    case PM_ScrollBarExtent:
      // Uses the same value and rounding as the scroll bar width in the style sheet, so layouts
      // that ask the style reserve the thickness the sheet draws.
      return qRound(theme.components.scrollThickness);
    case PM_SmallIconSize:
    case PM_ButtonIconSize:
      return 16;
    case PM_ToolBarIconSize:
    case PM_LargeIconSize:
      return qRound(theme.iconSize);
    default:
      break;
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}

void KivoraStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
  // Focus shows in the control's own border or fill.
  if (element == PE_FrameFocusRect) return;
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QPalette kivoraPalette(const KivoraTheme& theme) {
  const KColorScheme& c = theme.colors;
  const KivoraSurfaces s = KivoraSurfaces::ofTheme(theme);
  QPalette p;
  // setColor with a group changes that group alone, so each role is set three times. Just the
  // three text roles taken from text differ when disabled; the other roles keep one colour in all
  // groups.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor text = disabled ? theme.disabledColor : c.onSurface;
    p.setColor(group, QPalette::Window, s.base);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, s.field);
    p.setColor(group, QPalette::AlternateBase, s.low);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, s.container);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::BrightText, c.error);
    // Selected text keeps the normal text colour, so the selected surface has to stay readable
    // under onSurface, also in windows without focus.
    p.setColor(group, QPalette::Highlight, s.selected);
    p.setColor(group, QPalette::HighlightedText, c.onSurface);
    p.setColor(group, QPalette::ToolTipBase, s.highest);
    p.setColor(group, QPalette::ToolTipText, c.onSurface);
    p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(group, QPalette::Link, c.secondary);
    p.setColor(group, QPalette::LinkVisited, c.secondary);
    // These five roles shade the bevels and edges Fusion draws itself; taking them from the
    // theme's surfaces keeps such edges in tune with the rest.
    p.setColor(group, QPalette::Light, s.highest);
    p.setColor(group, QPalette::Midlight, s.high);
    p.setColor(group, QPalette::Mid, s.line);
    p.setColor(group, QPalette::Dark, s.lowest);
    p.setColor(group, QPalette::Shadow, s.canvas);
  }
  return p;
}

// Builds the whole sheet as one string, from general rules to special ones. Order matters: between
// selectors of equal weight, Qt lets the later one win. In list rows the height is split between
// padding and content: a listMinHeight of 48 with a spacing of 8 gives 40 px of content and 4 px
// above and below, while a listMinHeight of 0 sets no minimum.
QString kivoraStyleSheet(const KivoraTheme& theme, const KTextScaler& scaler) {
  const KColorScheme& c = theme.colors;
  const KivoraSurfaces s = KivoraSurfaces::ofTheme(theme);
  const KComponentMetrics& m = theme.components;
  // For font sizes alone. With the normal text size and base 1, a size of 15 becomes 15 * 14/15 =
  // 14px.
  auto fs = [&](double size) { return px(scaler.scale(size)); };
  const QString textFamilies = families(theme, theme.textFont);
  // buttonDisabledColors picks solid theme colours for disabled buttons; without it they get the
  // theme's disabled colour on a 12 percent tint of the text colour.
  const QString disabledText = m.buttonDisabledColors ? cssColor(c.onSurfaceVariant) : cssColor(theme.disabledColor);
  const QString disabledFill = m.buttonDisabledColors ? cssColor(s.selected) : cssColor(faded(c.onSurface, 0.12));

  const KSheetMetrics& k = kSheetMetrics;
  // A padding or margin as "vertical horizontal", less `less` on each side.
  auto pad = [](QSize p, int less = 0) { return px(p.height() - less) + QLatin1Char(' ') + px(p.width() - less); };
  const QString border = px(k.border);
  const QString focusBorder = px(k.focusBorder);
  // The extra thickness of a focused border. Focus rules take it off the padding so the text does
  // not move: with borders of 1 and 2 px, a padding of 12 drops to 11, and both add up to 13.
  const int focusGrowth = k.focusBorder - k.border;

  // An arg call with several values fills the lowest markers still open, and a chained call goes
  // on from there. In the plain button rule the first call's nine values fill %1 to %9 and the
  // second call's four fill %10 to %13. The values must therefore follow the marker numbers, not
  // the order in which the markers appear in the text.
  QString css;
  css += QStringLiteral(
             "QToolTip { background-color: %1; color: %2; border: %7 solid %3; border-radius: %4;"
             " padding: %8; font-family: %5; font-size: %6; }\n")
             .arg(cssColor(s.highest), cssColor(c.onSurface), cssColor(c.outline), px(m.tooltipRadius), textFamilies,
                  fs(k.tooltipTextSize), border, pad(k.tooltipPadding));

  // Buttons: a plain QPushButton is outlined; KButton marks filled ones.
  css += QStringLiteral(
             "QPushButton { background-color: transparent; color: %1; border: %12 solid %2;"
             " border-radius: %3; padding: %4 %5; min-height: %6; font-family: %7; font-size: %8;"
             " font-weight: 600; margin: %13; }\n"
             "QPushButton:hover { background-color: %9; }\n"
             "QPushButton:disabled { color: %10; border-color: %11; }\n")
             .arg(cssColor(c.primary), cssColor(c.outline), px(m.outlinedRadius), px(m.outlinedPadV - k.border),
                  px(m.outlinedPadH), px(m.outlinedMinHeight - 2 * m.outlinedPadV), textFamilies, fs(m.filledLabelSize),
                  cssColor(faded(c.primary, 0.08)))
             .arg(disabledText, cssColor(faded(c.onSurface, 0.12)), border, pad(k.buttonMargin));
  const KAccentColors& accent = theme.accent;
  // min-height in a Qt style sheet leaves out the padding, so it is taken off twice: a
  // filledMinHeight of 40 with a vertical padding of 10 gives 20, and the button is 40 high again.
  // What is not set here, such as font family, weight and margin, comes from the plain rule. A
  // pressed button is usually hovered too, so the pressed rule has to follow the hover rule.
  css += QStringLiteral(
             "QPushButton[kivoraRole=\"filled\"] { background-color: %8; color: %9; border: none;"
             " border-radius: %1; padding: %2 %3; min-height: %4; font-size: %5; }\n"
             "QPushButton[kivoraRole=\"filled\"]:hover { background-color: %10; }\n"
             "QPushButton[kivoraRole=\"filled\"]:pressed { background-color: %11; }\n"
             "QPushButton[kivoraRole=\"filled\"]:disabled { background-color: %6; color: %7; }\n")
             .arg(px(m.filledRadius), px(m.filledPadV), px(m.filledPadH), px(m.filledMinHeight - 2 * m.filledPadV),
                  fs(m.filledLabelSize), disabledFill, disabledText, hexColor(accent.fill), hexColor(accent.onFill))
             .arg(hexColor(accent.hover), hexColor(accent.pressed));
  // The padding is a QSize whose height is the vertical part, hence the height() in the minimum.
  // The corner radius still comes from the plain button rule, while the weight drops from 600 to
  // 500.
  css += QStringLiteral(
             "QPushButton[kivoraRole=\"text\"] { background-color: transparent; color: %1; border: none;"
             " padding: %6; min-height: %2; font-size: %3; font-weight: 500; }\n"
             "QPushButton[kivoraRole=\"text\"]:hover { background-color: %4; }\n"
             "QPushButton[kivoraRole=\"text\"]:disabled { color: %5; }\n")
             .arg(cssColor(c.primary), px(m.textButtonMinHeight - 2 * k.textButtonPadding.height()),
                  fs(m.textButtonLabelSize), cssColor(faded(c.primary, 0.08)), disabledText, pad(k.textButtonPadding));
  // One marker serves both minimum sides, which keeps the button square. An iconButtonMin of 40
  // with a pad of 8 leaves 24 for the content, and the padding on both sides brings it back to 40.
  css += QStringLiteral(
             "QToolButton { background-color: transparent; color: %1; border: none; border-radius: %2;"
             " padding: %3; min-width: %4; min-height: %4; }\n"
             "QToolButton:hover { background-color: %5; }\n"
             "QToolButton:pressed { background-color: %6; }\n"
             "QToolButton:disabled { color: %7; }\n")
             .arg(cssColor(c.onSurfaceVariant), px(m.iconButtonRadius), px(m.iconButtonPad),
                  px(m.iconButtonMin - 2 * m.iconButtonPad), cssColor(theme.hoverColor), cssColor(theme.highlightColor),
                  m.buttonDisabledColors ? cssColor(c.onSurfaceVariant) : cssColor(theme.disabledColor));

  // Text inputs: filled, 8 px corners, a 2 px secondary border when focused.
  const QString fieldRule = QStringLiteral(
      "background-color: %1; color: %2; border: %10 solid %3; border-radius: %4; padding: %5 %6;"
      " font-family: %7; font-size: %8; selection-background-color: %9;");
  // The first arg call fills %1 to %8, the second %9 and %10. The selection-color part is appended
  // after that with its own arg, so its %1 cannot mix with the markers of fieldRule.
  css += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox { ") +
         fieldRule
             .arg(cssColor(s.field), cssColor(c.onSurface), cssColor(faded(c.outline, 0.4)), px(m.fieldRadius),
                  px(m.fieldPaddingV), px(m.fieldPaddingH), textFamilies, fs(theme.text.bodyLarge.size))
             .arg(cssColor(theme.selectionColor), border) +
         QStringLiteral(" selection-color: %1; }\n").arg(cssColor(c.onSurface));
  // The thicker border is paid for with focusGrowth less padding, so the field keeps its size. The
  // kivoraInvalid rule weighs the same as the focus rule and comes later, so an invalid line edit
  // keeps its error border while focused.
  css += QStringLiteral(
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus { border: %6 solid %1;"
             " padding: %2 %3; }\n"
             "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: %4; }\n"
             "QLineEdit[kivoraInvalid=\"true\"] { border: %6 solid %5; padding: %2 %3; }\n")
             .arg(cssColor(c.secondary), px(m.fieldPaddingV - focusGrowth), px(m.fieldPaddingH - focusGrowth),
                  cssColor(theme.disabledColor), cssColor(c.error), focusBorder);
  // comboMinHeight is used as it stands, so padding and border come on top of it, unlike the
  // button heights above. The focus padding shrinks by focusGrowth as in the text fields, and the
  // drop-down list is styled through its item view.
  css += QStringLiteral(
             "QComboBox { background-color: %1; color: %2; border: %10 solid %3; border-radius: %4;"
             " padding: %11; font-size: %5; min-height: %12; }\n"
             "QComboBox:focus { border: %13 solid %6; padding: %14; }\n"
             "QComboBox:disabled { color: %7; }\n"
             "QComboBox::drop-down { border: none; width: %15; }\n"
             "QComboBox QAbstractItemView { background-color: %8; color: %2; border: %10 solid %3;"
             " selection-background-color: %9; outline: none; padding: %16; }\n")
             .arg(cssColor(s.field), cssColor(c.onSurface), cssColor(faded(c.outline, 0.4)), px(m.fieldRadius),
                  fs(k.comboTextSize), cssColor(c.secondary), cssColor(theme.disabledColor), cssColor(s.high))
             .arg(cssColor(s.selected), border, pad(k.comboPadding), px(k.comboMinHeight), focusBorder,
                  pad(k.comboPadding, focusGrowth), px(k.comboArrowWidth), px(k.popupListPadding));

  // Dialogs, menus and popups sit on the high surface.
  css += QStringLiteral("QDialog { background-color: %1; color: %2; }\n").arg(cssColor(s.high), cssColor(c.onSurface));
  // Separators reuse the thickness and colour of the menu's frame, so a change to either alters
  // both. The highlighted item shows by moving from the high to the highest surface, with no
  // change of text colour.
  css += QStringLiteral(
             "QMenu { background-color: %1; color: %2; border: %7 solid %3; border-radius: %4; padding: %8; }\n"
             "QMenu::item { padding: %9; border-radius: %10; }\n"
             "QMenu::item:selected { background-color: %5; }\n"
             "QMenu::item:disabled { color: %6; }\n"
             "QMenu::separator { height: %7; background: %3; margin: %11; }\n"
             "QMenuBar { background-color: %1; color: %2; }\n"
             "QMenuBar::item:selected { background-color: %5; border-radius: %12; }\n")
             .arg(cssColor(s.high), cssColor(c.onSurface), cssColor(c.outlineVariant), px(m.menuRadius),
                  cssColor(s.highest), cssColor(theme.disabledColor), border, px(k.menuPadding), pad(k.menuItemPadding))
             .arg(px(k.menuItemRadius), pad(k.menuSeparatorMargin), px(k.menuBarItemRadius));

  // List rows.
  css += QStringLiteral(
             "QListView, QTreeView, QTableView { background-color: transparent; color: %1; border: none;"
             " outline: none; font-size: %2; }\n"
             "QListView::item, QTreeView::item { border-radius: %3; padding: %4 %10; min-height: %5; }\n"
             "QListView::item:hover, QTreeView::item:hover { background-color: %6; }\n"
             "QListView::item:selected, QTreeView::item:selected { background-color: %7; color: %1; }\n"
             "QHeaderView::section { background-color: %8; color: %9; border: none; padding: %11; }\n")
             .arg(cssColor(c.onSurface), fs(m.listTitleSize), px(m.listRadius), px(m.listMinVerticalSpacing / 2),
                  px(m.listMinHeight > 0 ? m.listMinHeight - m.listMinVerticalSpacing : 0), cssColor(theme.hoverColor),
                  cssColor(s.selected), cssColor(s.low), cssColor(c.onSurfaceVariant))
             .arg(px(k.listItemPaddingH), px(k.headerPadding));

  // Tabs.
  css += QStringLiteral(
             "QTabWidget::pane { border: none; }\n"
             "QTabBar::tab { background: transparent; color: %1; padding: %6; font-size: %2;"
             " border: none; border-bottom: %7 solid transparent; }\n"
             "QTabBar::tab:selected { color: %3; border-bottom: %7 solid %4; }\n"
             "QTabBar::tab:hover { background-color: %5; }\n")
             .arg(cssColor(c.onSurfaceVariant), fs(m.tabLabelSize), cssColor(c.onSurface), cssColor(c.primary),
                  cssColor(theme.hoverColor), pad(k.tabPadding), px(k.tabUnderline));

  // Check boxes and radio buttons (switches are KSwitch).
  css += QStringLiteral(
             "QCheckBox, QRadioButton { color: %1; spacing: %6; font-size: %2; }\n"
             "QCheckBox::indicator { width: %7; height: %7; border: %8 solid %3; border-radius: %9;"
             " background: transparent; }\n"
             "QCheckBox::indicator:checked { background-color: %4; border-color: %4; }\n"
             "QRadioButton::indicator { width: %10; height: %10; border: %8 solid %3; border-radius: %11; }\n"
             "QRadioButton::indicator:checked { background-color: %4; border-color: %4; }\n"
             "QCheckBox:disabled, QRadioButton:disabled { color: %5; }\n")
             .arg(cssColor(c.onSurface), fs(k.checkTextSize), cssColor(c.onSurfaceVariant), cssColor(c.primary),
                  cssColor(theme.disabledColor), px(k.checkSpacing), px(k.checkIndicator), px(k.indicatorBorder),
                  px(k.checkRadius))
             .arg(px(k.radioIndicator), px(k.radioRadius));

  // Scroll bars: 5 px, a translucent thumb that darkens while hovered.
  css += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: %1; margin: 0; }\n"
             "QScrollBar:horizontal { background: transparent; height: %1; margin: 0; }\n"
             "QScrollBar::handle { background: %2; border-radius: %3; }\n"
             "QScrollBar::handle:vertical { min-height: %5; }\n"
             "QScrollBar::handle:horizontal { min-width: %5; }\n"
             "QScrollBar::handle:hover { background: %4; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n"
             "QScrollArea { background: transparent; border: none; }\n"
             "QScrollArea > QWidget > QWidget { background: transparent; }\n")
             .arg(px(m.scrollThickness), cssColor(faded(c.onSurfaceVariant, 0.35)), px(m.scrollRadius),
                  cssColor(faded(c.onSurfaceVariant, 0.70)), px(k.scrollHandleMin));

  // Sliders and progress.
  css += QStringLiteral(
             "QSlider::groove:horizontal { height: %3; background: %1; border-radius: %4; }\n"
             "QSlider::sub-page:horizontal { background: %2; border-radius: %4; }\n"
             "QSlider::handle:horizontal { background: %2; width: %5; margin: %6 0; border-radius: %7; }\n"
             "QProgressBar { background: %1; border: none; border-radius: %8; max-height: %9; color: transparent; }\n"
             "QProgressBar::chunk { background: %2; border-radius: %8; }\n")
             .arg(cssColor(s.highest), cssColor(c.primary), px(k.sliderGroove), px(k.sliderGrooveRadius),
                  px(k.sliderHandle), px(-k.sliderHandleOverhang), px(k.sliderHandleRadius), px(k.progressRadius),
                  px(k.progressHeight));
  return css;
}

// Built on first use and shared by the whole process, so views can connect before a theme has been
// applied.
ThemeNotifier& ThemeNotifier::instance() {
  static ThemeNotifier n;
  return n;
}

// The order matters. Theme and scaler are stored before the palette, font and sheet are set,
// because those calls make widgets ask the style again, and its overrides look the theme up
// through KivoraTheme::of.
void applyKivoraTheme(QApplication& app, const KivoraTheme& theme, const KTextScaler& scaler) {
  // The application takes ownership of the new style. This comes before setPalette because
  // switching styles may reset the palette.
  if (!qobject_cast<KivoraStyle*>(app.style())) app.setStyle(new KivoraStyle);
  KivoraTheme::setApplication(theme);
  KTextScaler::setApplication(scaler);
  app.setPalette(kivoraPalette(theme));
  // The base font for text the style sheet gives no size; it uses the same scaler as the sheet, so
  // both grow together.
  app.setFont(theme.text.bodyMedium.font(scaler));
  app.setStyleSheet(kivoraStyleSheet(theme, scaler));
  // Sent last, so a listener that reads the theme, scaler or palette already finds the new ones.
  emit ThemeNotifier::instance().changed();
}

}  // namespace kivora
