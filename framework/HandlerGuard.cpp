#include "framework/HandlerGuard.h"

#include "framework/Dispatch.h"
#include "framework/MessageBox.h"

#include <QString>

namespace fw {

bool HandlerGuard::run(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const AutomationError& e) {
        AfxMessageBox(QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        // Not a control failure, but the user still learns why the action stopped.
        AfxMessageBox(QStringLiteral("Unexpected error: ") + QString::fromStdString(e.what()));
    }
    return false;
}

}  // namespace fw
