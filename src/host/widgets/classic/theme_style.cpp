/*
 * Turns a theme name into the application's look: widget style, font, palette, style sheet and
 * scroll area background. follow_theme drives it: on a theme change it first repoints ctx.colour,
 * then calls apply_theme_style. Widgets with a sheet of their own go through restyle_with_theme,
 * which has to be set up after follow_theme so that the sheet reads the new colours. Colours come
 * from two sources: the DARK and LIGHT tables here, and the veldran palette, which also supplies
 * the tones those tables lack.
 */
#include "host/widgets/classic/theme_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "classic/theme.h"
#include "host/widgets/classic/card_view.h"
#include "host/widgets/classic/mirror.h"
#include "host/widgets/classic/scrollable.h"

namespace ryx::host {

namespace {

using P = classic::VeldranPalette;

// The match is exact, case included. A name that neither this nor is_light accepts gets the
// veldran look throughout this code.
bool is_dark(const std::string& theme) { return theme == classic::THEME_DARK; }
bool is_light(const std::string& theme) { return theme == classic::THEME_LIGHT; }

QColor hex(const char* rgb) { return QColor(QString::fromLatin1(rgb)); }

// The themed-widget package's two palettes.
struct FusionColours {
  // The DARK and LIGHT initialisers are positional and every field has the same type, so a
  // reordered field would compile and silently swap colours.
  const char* bg;
  // Raised surfaces: buttons, alternate rows and tooltips.
  const char* panel;
  // Background of the fields the user types in or picks from (the palette's Base).
  const char* input;
  const char* fg;
  // Serves placeholder text, disabled text and the muted and subtitle labels.
  const char* muted;
  const char* border;
  const char* sel;
  const char* sel_text;
};
constexpr FusionColours DARK{"#1c1c1c", "#2a2a2a", "#262626", "#e6e6e6",
                             "#9a9a9a", "#3d3d3d", "#2f65ca", "#ffffff"};
constexpr FusionColours LIGHT{"#fafafa", "#eeeeee", "#ffffff", "#1c1c1c",
                              "#6b6b6b", "#c8c8c8", "#2f65ca", "#ffffff"};

// Maps one colour table onto Qt's palette roles. Fusion paints its widgets from these roles, so
// the dark and light themes need hardly any style sheet.
QPalette fusion_palette(const FusionColours& c) {
  QPalette pal;
  pal.setColor(QPalette::Window, hex(c.bg));
  pal.setColor(QPalette::WindowText, hex(c.fg));
  pal.setColor(QPalette::Base, hex(c.input));
  pal.setColor(QPalette::AlternateBase, hex(c.panel));
  pal.setColor(QPalette::Text, hex(c.fg));
  pal.setColor(QPalette::Button, hex(c.panel));
  pal.setColor(QPalette::ButtonText, hex(c.fg));
  pal.setColor(QPalette::ToolTipBase, hex(c.panel));
  pal.setColor(QPalette::ToolTipText, hex(c.fg));
  pal.setColor(QPalette::PlaceholderText, hex(c.muted));
  pal.setColor(QPalette::Highlight, hex(c.sel));
  pal.setColor(QPalette::HighlightedText, hex(c.sel_text));
  pal.setColor(QPalette::Mid, hex(c.border));
  // setColor without a group writes the active, inactive and disabled groups alike. These three
  // therefore have to follow the general calls above, which would otherwise overwrite the muted
  // disabled text with c.fg.
  pal.setColor(QPalette::Disabled, QPalette::Text, hex(c.muted));
  pal.setColor(QPalette::Disabled, QPalette::WindowText, hex(c.muted));
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, hex(c.muted));
  return pal;
}

// Sets no tooltip roles, since the veldran sheet has its own QToolTip rule. Selected text takes
// the accent colour here, where the Fusion tables use white.
QPalette veldran_palette() {
  QPalette pal;
  pal.setColor(QPalette::Window, hex(P::bg));
  pal.setColor(QPalette::WindowText, hex(P::fg));
  pal.setColor(QPalette::Base, hex(P::input));
  pal.setColor(QPalette::AlternateBase, hex(P::panel));
  pal.setColor(QPalette::Text, hex(P::fg));
  pal.setColor(QPalette::Button, hex(P::panel));
  pal.setColor(QPalette::ButtonText, hex(P::fg));
  pal.setColor(QPalette::PlaceholderText, hex(P::muted));
  pal.setColor(QPalette::Highlight, hex(P::sel));
  pal.setColor(QPalette::HighlightedText, hex(P::accent));
  pal.setColor(QPalette::Mid, hex(P::border));
  return pal;
}

// Replaces the @ placeholders in its own copy of the sheet by plain text substitution. A new
// placeholder that begins with an existing name has to stand before that name in the table, or the
// shorter one would eat its start.
QString fill(QString sheet) {
  const std::pair<const char*, const char*> colours[] = {
      {"@bg", P::bg},
      {"@panel", P::panel},
      {"@input", P::input},
      {"@sel", P::sel},
      {"@border", P::border},
      {"@fg", P::fg},
      {"@muted", P::muted},
      {"@accent_hi", P::accent_hi},
      {"@accent_lo", P::accent_lo},
      {"@accent", P::accent},
      {"@ink", P::ink},
      {"@tab_active", P::tab_active},
      {"@font_sb", classic::TK_FONT_SB},
      {"@font", classic::TK_FONT},
  };
  // Longer names first where one is the start of another (@accent_hi before @accent).
  for (const auto& [name, value] : colours) sheet.replace(QLatin1String(name), QLatin1String(value));
  // The fallback face is wider than the program's own: with the full side margins the nine tabs
  // would no longer fit the window's smallest width.
  const bool own_face = QFontDatabase::families().contains(QLatin1String(classic::TK_FONT_SB));
  // In the tab rule the padding counts on both sides and the gap once, as the right margin. The
  // narrow values thus save 2 * 13 + 3 = 29px a tab, or 261px over nine tabs, before the smaller
  // type is counted.
  sheet.replace(QLatin1String("@tab_pad_x"), own_face ? QLatin1String("16px") : QLatin1String("3px"));
  sheet.replace(QLatin1String("@tab_gap"), own_face ? QLatin1String("4px") : QLatin1String("1px"));
  sheet.replace(QLatin1String("@tab_pt"), own_face ? QLatin1String("10pt") : QLatin1String("9pt"));
  return sheet;
}

}  // namespace

// Qt does not re-evaluate [role="..."] selectors when a dynamic property changes. Unpolishing and
// polishing again makes the style match its rules anew, so a role can also be changed on a widget
// already shown.
void set_role(QWidget* widget, const char* role) {
  widget->setProperty("role", QString::fromLatin1(role));
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

// Built afresh on each call, so the tab measures follow the fonts installed at that moment. The
// combo box arrow is a box of no size whose borders form a triangle: its side borders use @panel
// to vanish into the drop-down's background, so a change to one colour needs the other changed
// too.
QString veldran_style_sheet() {
  // Only the named widget kinds: the window's colours and face come from the palette and the
  // application font, so that widgets which set their own font or colours (cards) keep them.
  return fill(QStringLiteral(R"(
QLabel[role="title"] { color: @accent; font-family: "@font_sb"; font-size: 17pt; }
QLabel[role="subtitle"] { color: @muted; font-size: 10pt; }
QLabel[role="muted"] { color: @muted; }
QLabel[role="status"] { background: @panel; color: @accent; font-size: 9pt; padding: 3px 8px; }
QPushButton { background: @panel; color: @fg; border: 1px solid @border; padding: 5px 10px;
              font-family: "@font_sb"; font-size: 9pt; }
QPushButton:hover { background: @sel; color: @accent; border-color: @accent; }
QPushButton:pressed { background: @sel; }
QPushButton[role="accent"] { background: @accent; color: @ink; border: 1px solid @accent;
                             font-family: "@font_sb"; font-size: 9pt; }
QPushButton[role="accent"]:hover { background: @accent_hi; color: @ink; }
QPushButton[role="accent"]:pressed { background: @accent_lo; }
QCheckBox { background: @bg; color: @fg; spacing: 6px; }
QCheckBox:hover { color: @accent; }
QCheckBox::indicator { width: 13px; height: 13px; background: @input; border: 1px solid @border; }
QCheckBox::indicator:checked { background: @accent; border-color: @accent; }
QLineEdit { background: @input; color: @fg; border: 1px solid @border; padding: 3px 4px; }
QLineEdit:focus { border-color: @accent; }
QComboBox { background: @input; color: @fg; border: 1px solid @border; padding: 3px 6px; }
QComboBox::drop-down { background: @panel; border-left: 1px solid @border; width: 18px; }
QComboBox::down-arrow { width: 0; height: 0; border-left: 4px solid @panel; border-right: 4px solid @panel;
                        border-top: 5px solid @accent; }
QComboBox QAbstractItemView { background: @input; color: @fg; selection-background-color: @sel;
                              selection-color: @accent; border: 1px solid @border; }
QTabWidget::pane { background: @bg; border: 1px solid @border; }
QTabBar { background: @bg; }
QTabBar::tab { background: @panel; color: @fg; border: 1px solid @border; padding: 8px @tab_pad_x;
               margin: 2px @tab_gap 0 2px; font-family: "@font_sb"; font-size: @tab_pt; }
QTabBar::tab:selected { background: @tab_active; color: @ink; margin-top: 0; }
QTabBar::tab:hover:!selected { background: @sel; color: @accent; }
QGroupBox { background: @bg; border: 1px solid @border; margin-top: 14px; padding: 12px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; background: @bg; color: @accent;
                   font-family: "@font_sb"; font-size: 10pt; }
QTreeView, QListView, QTableView { background: @input; color: @fg; border: 1px solid @border;
                                   font-size: 11pt; }
QTreeView::item { height: 30px; }
QTreeView::item:selected, QListView::item:selected { background: @sel; color: @accent; }
QHeaderView::section { background: @panel; color: @accent; border: none; padding: 4px;
                       font-family: "@font_sb"; font-size: 10pt; }
QSlider { background: @bg; }
QSlider::groove:horizontal { background: @input; border: 1px solid @border; height: 6px; }
QSlider::handle:horizontal { background: @accent; width: 10px; margin: -5px 0; }
QSlider::handle:horizontal:hover { background: @accent_hi; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { color: @border; background: @border; }
QScrollBar:vertical { background: @bg; width: 10px; }
QScrollBar::handle:vertical { background: @border; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QToolTip { background: @panel; color: @fg; border: 1px solid @border; }
)"));
}

// Looks the tone up in the theme's own table first and falls back to the veldran palette. For
// example, "light" with Tone::muted gives #6b6b6b, while an unknown theme name skips the switch
// altogether.
QColor theme_colour(const std::string& theme, classic::Tone tone) {
  using classic::Tone;
  if (is_dark(theme) || is_light(theme)) {
    const FusionColours& c = is_dark(theme) ? DARK : LIGHT;
    switch (tone) {
      case Tone::fg:
        return hex(c.fg);
      case Tone::muted:
        return hex(c.muted);
      case Tone::bg:
        return hex(c.bg);
      case Tone::input:
        return hex(c.input);
      case Tone::border:
        return hex(c.border);
      case Tone::sel:
        return hex(c.sel);
      case Tone::sel_text:
        return hex(c.sel_text);
      // Not a field of the tables: the strongest contrast to the background, beyond the normal
      // text colour (#ffffff against #e6e6e6 in the dark theme).
      case Tone::text_hi:
        return hex(is_dark(theme) ? "#ffffff" : "#000000");
      // Tones without a case leave the switch and take their veldran colour below, so a newly
      // added tone is the same in every theme until it gets a case here.
      default:
        break;
    }
  }
  return hex(classic::veldran_colour(tone));
}

// Tests for light rather than dark, so that unknown names, which are styled as veldran, count as
// dark too.
bool theme_wants_dark_title_bar(const std::string& theme) { return !is_light(theme); }

// Can be called again for each theme change: both branches replace the font, the palette and the
// whole application style sheet, so nothing of the previous theme's rules stays behind.
void apply_theme_style(const std::string& theme) {
  // Without a QApplication there is nothing to style, and the scroll area background is left alone
  // as well.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  // The application takes ownership of the new style. If Fusion cannot be created, the current
  // style stays and the rest still applies.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app->setStyle(fusion);
  // Captured once, on the first call, before either branch sets a font. Read later, it could
  // return the veldran face, and a switch from veldran to dark or light would not bring the system
  // font back.
  static const QFont system_font = QApplication::font();
  if (is_dark(theme) || is_light(theme)) {
    // The package's themes draw every widget themselves; only the roles get their colours.
    const FusionColours& c = is_dark(theme) ? DARK : LIGHT;
    // Titles keep the veldran accent in both themes; only the muted colour comes from the table.
    // The weight of 600 stands in for the semibold face that the veldran sheet names.
    app->setStyleSheet(
        QStringLiteral("QLabel[role=\"title\"] { color: %1; font-size: 17pt; font-weight: 600; }"
                       " QLabel[role=\"muted\"], QLabel[role=\"subtitle\"] { color: %2; }")
            .arg(QLatin1String(P::accent), QLatin1String(c.muted)));
    app->setFont(system_font);
    app->setPalette(fusion_palette(is_dark(theme) ? DARK : LIGHT));
  } else {
    // A face that is missing falls back to the default sans (classic_font's style hint).
    app->setFont(classic_font(false, 10));
    app->setPalette(veldran_palette());
    app->setStyleSheet(veldran_style_sheet());
  }
  // Asks theme_colour directly instead of ctx.colour, so this function works without a context.
  set_scrollable_background(theme_colour(theme, classic::Tone::bg));
}

// Without a model there is no theme to follow, so the sheet is set just once. Otherwise the widget
// itself owns the mirroring, and sheet is kept by value and called again on each change; whatever
// it refers to must live as long as the widget.
void restyle_with_theme(QWidget* widget, ClassicContext& ctx, std::function<QString()> sheet) {
  if (ctx.model == nullptr) {
    widget->setStyleSheet(sheet());
    return;
  }
  // Subscribed after follow_theme, so ctx.colour already names the new theme's colours.
  mirror(widget, ctx.model->theme.theme_var,
         [widget, sheet](const std::string&) { widget->setStyleSheet(sheet()); });
}

// Does nothing without a model, which leaves ctx.colour as it was. The callback holds ctx by
// reference, so ctx has to outlive the mirroring that owner ends.
void follow_theme(QObject* owner, ClassicContext& ctx) {
  if (ctx.model == nullptr) return;
  mirror(owner, ctx.model->theme.theme_var, [&ctx](const std::string& theme) {
    // The theme name is copied into the function, so ctx.colour keeps answering for this theme
    // until the next change replaces it.
    ctx.colour = [theme](classic::Tone tone) { return theme_colour(theme, tone); };
    apply_theme_style(theme);
  });
}

}  // namespace ryx::host
