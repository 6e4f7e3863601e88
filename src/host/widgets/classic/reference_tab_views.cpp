#include <QLabel>

#include "host/widgets/classic/tabs.h"

namespace ryx::host {

QWidget* make_maps_tab(ClassicContext&) { return new QLabel(QStringLiteral("maps")); }
QWidget* make_bosses_tab(ClassicContext&) { return new QLabel(QStringLiteral("bosses")); }
QWidget* make_ammo_tab(ClassicContext&) { return new QLabel(QStringLiteral("ammo")); }
QWidget* make_hideout_tab(ClassicContext&) { return new QLabel(QStringLiteral("hideout")); }

}  // namespace ryx::host
