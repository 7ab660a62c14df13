#pragma once
// Files of the source tree that tests read (case tables, fixture homes,
// scripts, seed media). The tree's folder reaches one source file only
// (source_tree.cpp): as a definition on every test file it made each of them
// a ccache miss in a clone in another folder.
#include <QString>

namespace kivora::test {

// The source tree's folder, or a path below it ("tests/ui/cases").
QString sourcePath(const QString& relative = {});

}  // namespace kivora::test
