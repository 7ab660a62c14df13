#pragma once
// The pages the shell can show, one per branch of the root view, in the
// branches' order of precedence. The list is written out on purpose:
// kivora_ui is a static library, and the linker leaves out every object file
// that nothing references, so a page that registered itself from a static
// initialiser would be missing from the program without a word.
#include <QList>

#include "ui/shell/root_branch.h"

class QWidget;

namespace kivora {

class KivoraState;

struct ShellPage {
  RootBranch branch;
  // Builds the page over the parts of the state it reads.
  QWidget* (*make)(KivoraState& state, QWidget* parent);
};

const QList<ShellPage>& shellPages();

// The page of `branch`; an empty widget for a branch the list lacks.
QWidget* makeShellPage(RootBranch branch, KivoraState& state, QWidget* parent);

}  // namespace kivora
