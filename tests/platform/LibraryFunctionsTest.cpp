/*
 * Checks that a function table bound from a shared library is handed out only when the file loads,
 * the function is found and the set-up succeeds. Each row goes through the same callback and
 * breaks at most one of these steps.
 */
#include "platform/LibraryFunctions.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

struct TTextLibrary {
    decltype(&::strlen) Length;
};

} // namespace

TEST(LibraryFunctions, ALibraryServesOnlyWithItsFileItsFunctionsAndItsSetUp)
{
    const struct {
        const char* file;
        const char* function;
        const char* setUpError; // what the set-up after the binding fails with, if it does
        const char* error;      // how the reason begins; empty when the table is handed out
    } cases[] = {
        { "libc.so.6", "strlen", nullptr, "" },
        { "libkavorin-none.so.1", "strlen", nullptr, "The text library libkavorin-none.so.1 cannot be loaded: " },
        { "libc.so.6", "kavorin_none", nullptr, "libc.so.6 has no function kavorin_none" },
        { "libc.so.6", "strlen", "The text library cannot be set up", "The text library cannot be set up" },
    };
    for (const auto& c : cases) {
        const TLoadedLibrary<TTextLibrary> loaded(c.file, "The text library",
            [&c](const TLibraryBinder& Bind, TTextLibrary& Library) {
                // No reason is set here, so the expected "has no function" text has to come from
                // the binder itself.
                if (!Bind(c.function, Library.Length))
                    return false;
                // The binding has worked by now, so the reason given here is what Table must
                // report.
                if (c.setUpError)
                    Bind.Error = QLatin1StringView(c.setUpError);
                return !c.setUpError;
            });
        // Filled beforehand to show that success leaves the caller's string untouched.
        QString error = QStringLiteral("before");
        const TTextLibrary* library = loaded.Table(error);
        EXPECT_EQ(loaded.Table(), library) << c.file << " " << c.function;
        if (!*c.error) {
            ASSERT_NE(library, nullptr) << error.toStdString();
            EXPECT_EQ(library->Length("four"), 4u);
            EXPECT_EQ(error, QStringLiteral("before"));
        } else {
            EXPECT_EQ(library, nullptr) << c.file << " " << c.function;
            EXPECT_TRUE(error.startsWith(QLatin1StringView(c.error))) << error.toStdString();
        }
    }
}
