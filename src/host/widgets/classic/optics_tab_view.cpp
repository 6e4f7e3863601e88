#include <QLabel>

#include "host/widgets/classic/tabs.h"

namespace ryx::host {

QWidget* make_optics_tab(ClassicContext&) { return new QLabel(QStringLiteral("optics")); }

}  // namespace ryx::host
