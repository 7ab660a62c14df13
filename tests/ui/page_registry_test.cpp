// The shell's list of pages: one for every branch of the root view, in the
// order of precedence, each building the page that branch shows.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "support/fixtures/state_fixture.h"
#include "ui/shell/page_registry.h"
#include "ui/sign_in/sign_in_page.h"

using namespace kivora;
using namespace kivora::test;

namespace {

// The names are collected in list order and compared as one list, so a missing page, a repeated
// page and a wrong order all fail the same comparison.
TEST(PageRegistryTest, ListsEveryBranchOnceInTheOrderOfPrecedence) {
  QStringList listed;
  for (const ShellPage& page : shellPages()) {
    listed.push_back(rootBranchName(page.branch));
    EXPECT_NE(page.make, nullptr) << rootBranchName(page.branch).toStdString();
  }
  EXPECT_EQ(listed, (QStringList{"compactCall", "startup", "restricted", "main", "signIn"}));
}

struct RegistryRow {
  // objectName is null for the sign-in row, whose page is told by its type instead.
  RootBranch branch;
  const char* objectName;
};

// GoogleTest finds this by argument-dependent lookup and prints the branch name in failures
// instead of the raw bytes of the row.
void PrintTo(const RegistryRow& row, std::ostream* os) { *os << rootBranchName(row.branch).toStdString(); }

class PageRegistryPageTest : public testing::TestWithParam<RegistryRow> {};

TEST_P(PageRegistryPageTest, BuildsTheBranchsPageInsideTheGivenParent) {
  // The state is declared before the parent, so the parent goes first and takes the page with it
  // while the state still lives.
  StateFixture root{{.signedIn = false}};
  QWidget parent;
  QWidget* page = makeShellPage(GetParam().branch, *root.state, &parent);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->parentWidget(), &parent);
  // This case must branch off before the name comparison: comparing a std::string with a null
  // pointer is undefined.
  if (GetParam().branch == RootBranch::signIn)
    EXPECT_NE(qobject_cast<SignInPage*>(page), nullptr);
  else
    EXPECT_EQ(page->objectName().toStdString(), GetParam().objectName);
}

INSTANTIATE_TEST_SUITE_P(Branches, PageRegistryPageTest,
                         testing::Values(RegistryRow{RootBranch::compactCall, "compactCallPage"},
                                         RegistryRow{RootBranch::startup, "learningStartup"},
                                         RegistryRow{RootBranch::restricted, "restrictedAccountPage"},
                                         RegistryRow{RootBranch::main, "mainShell"},
                                         RegistryRow{RootBranch::signIn, nullptr}),
                         [](const testing::TestParamInfo<RegistryRow>& info) {
                           return rootBranchName(info.param.branch).toStdString();
                         });

}  // namespace
