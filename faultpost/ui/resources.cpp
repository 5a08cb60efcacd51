#include "faultpost/ui/resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initFaultpostResources() {
    Q_INIT_RESOURCE(faultpost);
}

namespace faultpost {

void initResources() {
    static const bool done = (initFaultpostResources(), true);
    (void)done;
}

}  // namespace faultpost
