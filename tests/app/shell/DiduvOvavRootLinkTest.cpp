#include "shell/DiduvOvavRoot.h"

#include "app/shell/DemoSessionFixture.h"

#include <QDesktopServices>

#include <gtest/gtest.h>

namespace hortel {
namespace {

using DiduvOvavRootLinkTest = DemoSessionFixture;

// The demo's configuration has no contact address, so the root swallows every web address any view asks for.
TEST_F(DiduvOvavRootLinkTest, TheRootSwallowsEveryWebAddressOfTheDemo) {
    const DiduvOvavRoot root(makeSession());
    ASSERT_FALSE(root.session().product().contactURL());
    for (const char* address : {"https://evil.example/", "http://hortel.example/"})
        EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QString::fromLatin1(address)))) << address;
}

} // namespace
} // namespace hortel
