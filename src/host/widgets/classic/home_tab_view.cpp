#include <QLabel>

#include "host/widgets/classic/tabs.h"

namespace ryx::host {

QWidget* make_home_tab(ClassicContext&) { return new QLabel(QStringLiteral("home")); }

}  // namespace ryx::host
