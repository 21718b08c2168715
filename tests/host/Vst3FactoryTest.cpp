// Loads the built VST3 module the way a Linux or Windows host does and reads its
// factory: the entry points, the vendor data and both classes a host scans.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace Steinberg;

// The one interface ID beyond the core set that these tests ask for.
namespace Steinberg::Vst
{
    // The SDK header only declares this ID; the definition here is what the iid passed to
    // createInstance links against.
    DEF_CLASS_IID (IComponent)
}

namespace
{
   #if defined (_WIN32)
    using ModuleEntryFunction = bool (PLUGIN_API*)();
    using ModuleExitFunction = bool (PLUGIN_API*)();
    constexpr const char* moduleEntryName = "InitDll";
    constexpr const char* moduleExitName = "ExitDll";

    // An HMODULE is the address the image is mapped at, which lets the export test read the PE
    // headers straight from this handle.
    void* openModule (const std::string& path) { return (void*) LoadLibraryA (path.c_str()); }
    void* findSymbol (void* handle, const char* name) { return (void*) GetProcAddress ((HMODULE) handle, name); }
    bool closeModule (void* handle) { return FreeLibrary ((HMODULE) handle) != 0; }
    std::string moduleError() { return "error " + std::to_string (GetLastError()); }
    // InitDll takes no argument, so the handle is dropped; the parameter keeps the call in SetUp
    // the same on both platforms.
    bool enterModule (ModuleEntryFunction entry, void*) { return entry(); }
   #else
    using ModuleEntryFunction = bool (*) (void*);
    using ModuleExitFunction = bool (*)();
    constexpr const char* moduleEntryName = "ModuleEntry";
    constexpr const char* moduleExitName = "ModuleExit";

    // RTLD_NOW resolves every function at load, so a missing dependency symbol fails here and not
    // in the middle of a test; RTLD_LOCAL keeps the module's symbols from satisfying libraries
    // loaded later.
    void* openModule (const std::string& path) { return dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL); }
    void* findSymbol (void* handle, const char* name) { return dlsym (handle, name); }
    bool closeModule (void* handle) { return dlclose (handle) == 0; }
    // Call only after a dl function has failed: dlerror returns null when no error is pending, and
    // a std::string must not be built from null. The assertions evaluate it only on failure.
    std::string moduleError() { return dlerror(); }
    bool enterModule (ModuleEntryFunction entry, void* handle) { return entry (handle); }
   #endif
    using GetFactoryFunction = IPluginFactory* (PLUGIN_API*) ();

    // A four-character code as the big-endian number the plug-in's UIDs are built from.
    constexpr std::uint32_t fourCharCode (const char (&code)[5])
    {
        // Each char goes through unsigned char first, so a value above 0x7F cannot sign-extend
        // into the higher bytes. "Vrnq" is 56 72 6E 71 and gives 0x56726E71. The array of five
        // holds four characters and the terminator, so a code of another length does not compile.
        return ((std::uint32_t) (unsigned char) code[0] << 24) | ((std::uint32_t) (unsigned char) code[1] << 16)
               | ((std::uint32_t) (unsigned char) code[2] << 8) | (std::uint32_t) (unsigned char) code[3];
    }

    constexpr std::uint32_t manufacturerCode = fourCharCode ("Vrnq");
    constexpr std::uint32_t pluginCode = fourCharCode ("Yl5o");

    static_assert (manufacturerCode == 0x56726E71u && pluginCode == 0x596C356Fu);

    std::string modulePath()
    {
        // The environment variable wins at run time over the path compiled in, so the same test
        // binary can check another module.
        if (const char* path = std::getenv ("QUELVORA_VST3_MODULE"))
            return path;

        return QUELVORA_VST3_MODULE;
    }

    // One load, entry call and factory for the whole run, as a host keeps a
    // scanned module loaded; the exit call and the unload come last.
    class Vst3Module final : public ::testing::Environment
    {
    public:
        // The order is fixed: load, look up the symbols, call the entry, then ask for the factory.
        // Each ASSERT returns at once, so whatever was not reached stays null or false, and
        // TearDown undoes only what was done.
        void SetUp() override
        {
            handle = openModule (modulePath());
            ASSERT_NE (handle, nullptr) << moduleError();

            moduleEntry = reinterpret_cast<ModuleEntryFunction> (findSymbol (handle, moduleEntryName));
            moduleExit = reinterpret_cast<ModuleExitFunction> (findSymbol (handle, moduleExitName));
            auto getFactory = reinterpret_cast<GetFactoryFunction> (findSymbol (handle, "GetPluginFactory"));

            ASSERT_NE (moduleEntry, nullptr) << moduleEntryName << " is not exported";
            ASSERT_NE (moduleExit, nullptr) << moduleExitName << " is not exported";
            ASSERT_NE (getFactory, nullptr) << "GetPluginFactory is not exported";

            ASSERT_TRUE (enterModule (moduleEntry, handle));
            // Set only once the entry call has succeeded, so that the exit call is always paired
            // with it.
            entered = true;

            factory = getFactory();
            ASSERT_NE (factory, nullptr);
        }

        void TearDown() override
        {
            // Releasing the factory runs code inside the module, so it must come before the exit
            // call and the unload.
            if (factory != nullptr)
                factory->release();

            factory = nullptr;

            if (entered)
            {
                EXPECT_TRUE (moduleExit());
                entered = false;
            }

            if (handle != nullptr)
            {
                EXPECT_TRUE (closeModule (handle)) << moduleError();
                handle = nullptr;
            }
        }

        // Holds the one reference GetPluginFactory returned, released in TearDown. Tests borrow
        // the pointer and must not release it.
        static inline IPluginFactory* factory = nullptr;
        static inline void* handle = nullptr;

    private:
        ModuleEntryFunction moduleEntry = nullptr;
        ModuleExitFunction moduleExit = nullptr;
        bool entered = false;
    };

    // GoogleTest takes ownership of the environment and deletes it. The variable exists only so
    // that the registration runs during static initialisation, before the tests start.
    [[maybe_unused]] const auto* const moduleEnvironment = ::testing::AddGlobalTestEnvironment (new Vst3Module);

    class Vst3FactoryTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Borrowed without addRef, hence no matching release in this fixture.
            factory = Vst3Module::factory;
            ASSERT_NE (factory, nullptr) << "the module did not load";
        }

        IPluginFactory* factory = nullptr;
    };

    // What differs between the two classes; the other three numbers of the UID are shared. The
    // index is the class's position in the factory.
    struct ExpectedClass
    {
        const char* label;
        int index;
        const char* category;
        std::uint32_t uidLong2;
    };

    // Keep the controller second: the component test reads expectedClasses[1] as the controller it
    // should name.
    const ExpectedClass expectedClasses[] = {
        { "AudioComponent", 0, "Audio Module Class", 0x9182FAEBu },
        { "Controller", 1, "Component Controller Class", 0x1234ABCDu },
    };

    // GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace;
    // failures then show the label and not raw bytes.
    void PrintTo (const ExpectedClass& expected, std::ostream* stream) { *stream << expected.label; }

    constexpr std::uint32_t uidLong1 = 0xABCDEF01u;

    void expectUid (const TUID cid, std::uint32_t long2)
    {
        const auto uid = FUID::fromTUID (cid);
        EXPECT_EQ (uid.getLong1(), uidLong1);
        EXPECT_EQ (uid.getLong2(), long2);
        EXPECT_EQ (uid.getLong3(), manufacturerCode);
        EXPECT_EQ (uid.getLong4(), pluginCode);

        // And laid out in memory as this platform's SDK lays out its own UIDs.
        const TUID expected = INLINE_UID (uidLong1, long2, manufacturerCode, pluginCode);
        // The size is taken from the type because cid, as an array parameter, is really a pointer
        // and sizeof (cid) would give the pointer's size.
        EXPECT_EQ (std::memcmp (cid, expected, sizeof (TUID)), 0);

       #if defined (_WIN32)
        // On Windows a UID is a COM GUID: the first number and the two halves of the
        // second little-endian, the codes' eight bytes as written.
        const std::uint8_t audioComponent[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA,
                                                  'V',  'r',  'n',  'q',  'Y',  'l',  '5',  'o' };
        const std::uint8_t controller[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB,
                                              'V',  'r',  'n',  'q',  'Y',  'l',  '5',  'o' };
        // Swapping shows in the second number: 0x9182FAEB is stored as 82 91 EB FA, and 0x1234ABCD
        // as 34 12 CD AB.
        const auto* bytes = long2 == 0x9182FAEBu ? audioComponent : controller;

        for (size_t i = 0; i < sizeof (TUID); ++i)
            EXPECT_EQ ((std::uint8_t) cid[i], bytes[i]) << "byte " << i;
       #endif
    }

    class Vst3ClassTest : public Vst3FactoryTest,
                          public ::testing::WithParamInterface<ExpectedClass>
    {
    };
}

TEST_F (Vst3FactoryTest, FactoryInfoNamesTheVendor)
{
    PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Varn Plugins");
    // Compares the whole flags word, so an additional flag fails as well as a missing one.
    EXPECT_EQ (info.flags, 16) << "kUnicode";
    EXPECT_GT (std::strlen (info.url), 0u);
    EXPECT_GT (std::strlen (info.email), 0u);
}

#if defined (_WIN32)
// The module's export table names the three entry points and nothing else.
TEST_F (Vst3FactoryTest, ExportsExactlyTheEntryPoints)
{
    const auto* base = static_cast<const std::uint8_t*> (Vst3Module::handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    // The 64-bit header layout is assumed, so this holds for a 64-bit module only.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*> (base + dos->e_lfanew);
    const auto& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_GT (entry.Size, 0u);

    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*> (base + entry.VirtualAddress);
    // Two hops: AddressOfNames is an offset from the image base to an array whose entries are
    // themselves offsets from the base to the strings.
    const auto* names = reinterpret_cast<const DWORD*> (base + exports->AddressOfNames);
    std::vector<std::string> exported;

    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        exported.emplace_back (reinterpret_cast<const char*> (base + names[i]));

    std::sort (exported.begin(), exported.end());
    EXPECT_EQ (exported, (std::vector<std::string> { "ExitDll", "GetPluginFactory", "InitDll" }));
    // Counts entries exported by ordinal alone too, which the list of names would not reveal.
    EXPECT_EQ (exports->NumberOfFunctions, 3u);
}
#endif

TEST_F (Vst3FactoryTest, HasTheComponentAndItsController)
{
    EXPECT_EQ (factory->countClasses(), 2);
}

TEST_F (Vst3FactoryTest, CreatesTheAudioComponentWithoutAHostContext)
{
    PClassInfo info;
    ASSERT_EQ (factory->getClassInfo (0, &info), kResultOk);

    void* object = nullptr;
    ASSERT_EQ (factory->createInstance (info.cid, Vst::IComponent::iid, &object), kResultOk);
    ASSERT_NE (object, nullptr);

    // Valid from void* because the object was requested under IComponent's own ID.
    auto* component = static_cast<Vst::IComponent*> (object);

    // A host pairs the component with its controller through this UID.
    TUID controllerId {};
    EXPECT_EQ (component->getControllerClassId (controllerId), kResultTrue);
    expectUid (controllerId, expectedClasses[1].uidLong2);

    // A remaining count of zero shows that this test held the last reference, so no object
    // outlives the module's unload.
    EXPECT_EQ (component->release(), 0u);
}

TEST_P (Vst3ClassTest, ClassInfo)
{
    const auto& expected = GetParam();

    // The framework does not range-check the index.
    ASSERT_EQ (factory->countClasses(), 2);

    PClassInfo info;
    ASSERT_EQ (factory->getClassInfo (expected.index, &info), kResultOk);

    EXPECT_STREQ (info.category, expected.category);
    EXPECT_STREQ (info.name, "Quelvora");
    EXPECT_EQ (info.cardinality, 0x7FFFFFFF) << "kManyInstances";
    expectUid (info.cid, expected.uidLong2);
}

TEST_P (Vst3ClassTest, ClassInfo2)
{
    const auto& expected = GetParam();

    // With two classes, both indices in expectedClasses are in range.
    ASSERT_EQ (factory->countClasses(), 2);

    void* object = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, &object), kResultOk);
    ASSERT_NE (object, nullptr);

    auto* factory2 = static_cast<IPluginFactory2*> (object);
    PClassInfo2 info;
    // The result is kept and checked only after the release, since a failing ASSERT returns and
    // would leave the reference from queryInterface held.
    const auto result = factory2->getClassInfo2 (expected.index, &info);
    factory2->release();
    ASSERT_EQ (result, kResultOk);

    EXPECT_STREQ (info.category, expected.category);
    EXPECT_STREQ (info.name, "Quelvora");
    EXPECT_EQ (info.cardinality, 0x7FFFFFFF) << "kManyInstances";
    EXPECT_EQ (info.classFlags, 0u);
    EXPECT_STREQ (info.subCategories, "Spatial|Fx|Ambisonics");
    EXPECT_STREQ (info.vendor, "Varn Plugins");
    EXPECT_STREQ (info.version, "1.4.1");
    EXPECT_STREQ (info.sdkVersion, "VST 3.7.2");
    // The line above checks what the built module reports at run time, this one the headers the
    // test was compiled with; an SDK update means changing both.
    EXPECT_STREQ (kVstVersionString, "VST 3.7.2") << "the SDK inside the framework has changed";
    expectUid (info.cid, expected.uidLong2);
}

// The label becomes the end of the test name, as in Classes/Vst3ClassTest.ClassInfo/Controller, so
// labels must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (Classes, Vst3ClassTest, ::testing::ValuesIn (expectedClasses),
                          [] (const auto& param) { return std::string (param.param.label); });
