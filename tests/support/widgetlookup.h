#pragma once

#include <QObject>
#include <QString>

namespace zelta::testing {

// The child of `in` of type T named `name`. A test cannot go on without the
// control it asks for, so a missing one ends the test program, naming it.
template <typename T>
T *control(const QObject *in, const char *name)
{
    T *found = in->findChild<T *>(QString::fromUtf8(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

} // namespace zelta::testing
