#pragma once
// The classic interface's look under each theme: "veldran" is the program's own style sheet over
// Fusion, drawn from the palette; "dark" and "light" are Fusion with a dark and a light palette.
// Widgets that want one of the named looks carry a role (set_role); the style sheet picks it up.
// GUI thread.
#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "classic/palette.h"
#include "host/widgets/classic/classic_context.h"

namespace ryx::host {

// Roles of the veldran style sheet (the `role` property).
inline constexpr const char* ROLE_TITLE = "title";        // accent, semibold 17
inline constexpr const char* ROLE_SUBTITLE = "subtitle";  // muted, 10
inline constexpr const char* ROLE_STATUS = "status";      // accent on the panel colour, 9
inline constexpr const char* ROLE_MUTED = "muted";        // help texts
inline constexpr const char* ROLE_ACCENT = "accent";      // accent buttons

// Gives a widget a role and lets the style sheet see the change.
void set_role(QWidget* widget, const char* role);

// The veldran style sheet.
QString veldran_style_sheet();

// The colour of a role under a theme: cards keep the palette's signal colours (accent, good, warn,
// bad…) in every theme; text, background, input and border follow the theme.
QColor theme_colour(const std::string& theme, classic::Tone tone);

// Restyles the application for a theme name (anything but "dark" and "light" is veldran).
void apply_theme_style(const std::string& theme);

// Whether a theme wants a dark window title bar: every theme but "light".
bool theme_wants_dark_title_bar(const std::string& theme);

// Mirrors the model's theme: restyles, points ctx.colour at the theme, and sets the background of
// the scrollable areas. owner ends the mirroring.
void follow_theme(QObject* owner, ClassicContext& ctx);

// Sets a widget's own style sheet now and again whenever the theme changes (the sheet reads the
// theme's colours through ctx.colour).
void restyle_with_theme(QWidget* widget, ClassicContext& ctx, std::function<QString()> sheet);

}  // namespace ryx::host
