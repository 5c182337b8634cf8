/*
 * Answers the skin object's dispatch calls. Property access and unknown DISPIDs throw, and every
 * method that takes arguments requires exactly one. State lives in flagB_ and the loaded sheet
 * until ActivateSkin applies the sheet application-wide. registerSkinClass gives the ProgID a
 * factory that makes a fresh object for each creation.
 */
#include "app/StyleSheetSkin.h"

#include <QApplication>
#include <QFile>

namespace {

const fw::Variant& onlyArgument(const fw::VariantList& args) {
    if (args.size() != 1) throw fw::AutomationError("The skin call takes one argument.");
    return args[0];
}

}  // namespace

fw::Variant StyleSheetSkin::invoke(int dispid, fw::InvokeKind kind, const fw::VariantList& args) {
    if (kind != fw::InvokeKind::Method) throw fw::AutomationError("The skin object has no properties.");
    switch (dispid) {
    case skin_dispid::SetSkinFlagA: onlyArgument(args).toI4(); return {};  // reserved
    case skin_dispid::SetSkinFlagB: flagB_ = onlyArgument(args).toI4(); return {};
    case skin_dispid::LoadSkinFile: {
        QFile file(QString::fromStdString(onlyArgument(args).toBStr()));
        // A file that fails to open leaves a null sheet, so isLoaded() turns false and
        // ActivateSkin keeps the application's current style sheet.
        sheet_ = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return {};
    }
    case skin_dispid::ActivateSkin: {
        if (!isLoaded() || flagB_ == 0) return {};
        qApp->setStyleSheet(sheet_);
        return {};
    }
    default: throw fw::AutomationError("The skin object has no member " + std::to_string(dispid) + ".");
    }
}

void registerSkinClass(fw::ObjectRegistry& registry) {
    registry.registerProgId(QString::fromLatin1(kSkinProgId), [] { return std::make_shared<StyleSheetSkin>(); });
}
