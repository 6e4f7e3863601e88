#include <QLabel>

#include "host/widgets/classic/tabs.h"

namespace ryx::host {

QWidget* make_quests_tab(ClassicContext&) { return new QLabel(QStringLiteral("quests")); }

}  // namespace ryx::host
