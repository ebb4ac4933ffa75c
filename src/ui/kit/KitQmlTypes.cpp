// The design kit's types drawn in C++, registered in every program that links the views (this source is
// an object library of its own, so no linker leaves it out), before any view loads.

#include "ui/kit/SymbolShapesItem.h"

#include <QCoreApplication>
#include <QtQml/qqml.h>

static void registerTalvoraKitQmlTypes() {
    qmlRegisterType<talvora::SymbolShapesItem>("Talvora.Kit", 1, 0, "SymbolShapes");
}

Q_COREAPP_STARTUP_FUNCTION(registerTalvoraKitQmlTypes)
