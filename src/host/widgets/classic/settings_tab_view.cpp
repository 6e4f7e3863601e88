#include <QLabel>

#include "host/widgets/classic/tabs.h"

namespace ryx::host {

QWidget* make_settings_tab(ClassicContext&) { return new QLabel(QStringLiteral("settings")); }

}  // namespace ryx::host
