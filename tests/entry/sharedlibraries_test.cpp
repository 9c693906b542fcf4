// One copy of each library in a process: libQPyvorin.so, loaded with dlopen as the host loads it,
// defines none of the code of the libraries it shares with the host, so what the host sets in
// them is what the plug-in reads.

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <QFile>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/format/formatsettings.h"

namespace {

using namespace quenda;

// The functions and variables a shared object defines with global (not weak) binding, from its
// dynamic symbol table as the file on disk holds it. Inline functions, templates and the other
// definitions every user may repeat are weak or unique and are left out.
std::set<std::string> strongDefinitions(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray image = file.readAll();
    const char* base = image.constData();
    if (image.size() < qsizetype(sizeof(Elf64_Ehdr)))
        return {};
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
    std::set<std::string> names;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        const char* strings = base + sections[sections[i].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 0; s < count; ++s) {
            const Elf64_Sym& symbol = symbols[s];
            const int type = ELF64_ST_TYPE(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) != STB_GLOBAL ||
                (type != STT_FUNC && type != STT_OBJECT))
                continue;
            const std::string name = strings + symbol.st_name;
            if (name != "_init" && name != "_fini")
                names.insert(name);
        }
    }
    return names;
}

// The project's shared objects mapped into this process, the plug-in among them.
std::vector<QString> loadedProjectLibraries() {
    std::vector<QString> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const QString path = QString::fromLocal8Bit(info->dlpi_name);
            const QString name = path.section(u'/', -1);
            if (name.startsWith(QLatin1String("libquenda_")) ||
                name.startsWith(QLatin1String("libQPyvorin")))
                static_cast<std::vector<QString>*>(data)->push_back(path);
            return 0;
        },
        &paths);
    return paths;
}

class SharedLibrariesTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(QPYVORIN_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void* handle_ = nullptr;
};

TEST_F(SharedLibrariesTest, NoDefinitionIsInTwoLoadedLibraries) {
    const std::vector<QString> libraries = loadedProjectLibraries();
    ASSERT_GE(libraries.size(), 2u);  // the plug-in and at least the host package
    std::map<std::string, QString> definedIn;
    std::vector<std::string> twice;
    for (const QString& library : libraries) {
        const std::set<std::string> names = strongDefinitions(library);
        EXPECT_FALSE(names.empty()) << library.toStdString();
        for (const std::string& name : names) {
            const auto [where, added] = definedIn.emplace(name, library);
            if (!added)
                twice.push_back(name + " in " + where->second.toStdString() + " and " +
                                library.toStdString());
        }
    }
    EXPECT_TRUE(twice.empty()) << twice.size() << " definitions twice, the first: " << twice.front();
}

TEST_F(SharedLibrariesTest, ThePluginReadsTheFormatSettingsTheHostSet) {
    // The settings as the plug-in's code finds them: its own definition first, then what it
    // links, as the dynamic linker resolves its calls.
    using GlobalFunction = FormatSettings& (*)();
    auto pluginGlobal = reinterpret_cast<GlobalFunction>(
        dlsym(handle_, "_ZN6quenda14FormatSettings6globalEv"));
    ASSERT_NE(pluginGlobal, nullptr) << dlerror();

    FormatSettings settings = FormatSettings::global();
    settings.decimalSeparator = u'#';
    settings.shortDateFormat = QStringLiteral("yyyy|mm|dd");
    ScopedFormatSettings scoped(settings);
    EXPECT_EQ(&pluginGlobal(), &FormatSettings::global());
    EXPECT_EQ(pluginGlobal().decimalSeparator, u'#');
    EXPECT_EQ(pluginGlobal().shortDateFormat, QStringLiteral("yyyy|mm|dd"));
}

}  // namespace
