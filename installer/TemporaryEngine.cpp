/*
 * Extracts the engine item into a fresh private folder, loads it and looks up five exports. Each
 * wrapper calls its export, or returns a fixed value when no library is loaded. Release drops the
 * library and its function pointers, and Remove deletes the folder.
 */
#include "installer/TemporaryEngine.h"

#include "installer/TmxStoredItem.h"

namespace vmq {

bool TemporaryEngineLibrary::Load(TmxStoredItem& item, const std::string& fileName, const std::string& tempFolder,
                                  std::string* error)
{
    // A second Load first unloads and deletes the previous copy, and clears folders with the same
    // prefix that earlier runs left behind.
    Release();
    Remove();
    ExtractionFolder::removeLeftOvers(tempFolder, FolderPrefix);
    if (!m_folder.create(tempFolder, error) || !m_folder.writeItem(item, fileName, &m_path, error))
        return false;
    if (!m_library.load(m_path)) {
        if (error)
            *error = m_path + ": not loadable";
        return false;
    }
    m_getDriverVersion = reinterpret_cast<NoArgs>(m_library.symbol("GetDriverVersion"));
    m_getDriverStatus = reinterpret_cast<NoArgs>(m_library.symbol("GetDriverStatus"));
    m_getMountedDrives = reinterpret_cast<MountedFn>(m_library.symbol("GetMountedDrives"));
    m_unMount = reinterpret_cast<UnMountFn>(m_library.symbol("UnMount"));
    m_driverDetach = reinterpret_cast<NoArgs>(m_library.symbol("DriverDetach"));
    // All five exports are required. When one is missing the library is released, but its file
    // stays until Remove.
    if (!m_getDriverVersion || !m_getDriverStatus || !m_getMountedDrives || !m_unMount || !m_driverDetach) {
        if (error)
            *error = m_path + ": an export is missing";
        Release();
        return false;
    }
    return true;
}

void TemporaryEngineLibrary::Release()
{
    m_library.unload();
    // With the pointers cleared, every wrapper falls back to its default answer.
    m_getDriverVersion = m_getDriverStatus = m_driverDetach = nullptr;
    m_getMountedDrives = nullptr;
    m_unMount = nullptr;
}

void TemporaryEngineLibrary::Remove()
{
    m_folder.remove();
    m_path.clear();
}

// A released library answers as an engine without driver would: code 17.
int32_t TemporaryEngineLibrary::GetDriverVersion() { return m_getDriverVersion ? m_getDriverVersion() : 0; }
int32_t TemporaryEngineLibrary::GetDriverStatus() { return m_getDriverStatus ? m_getDriverStatus() : 17; }
int32_t TemporaryEngineLibrary::GetMountedDrives(void* info)
{
    return m_getMountedDrives ? m_getMountedDrives(info) : 17;
}
int32_t TemporaryEngineLibrary::UnMount(const char* letter, int32_t* force)
{
    return m_unMount ? m_unMount(letter, force) : 17;
}
// On a released library, DriverDetach and GetDriverVersion return 0, not 17.
int32_t TemporaryEngineLibrary::DriverDetach() { return m_driverDetach ? m_driverDetach() : 0; }

} // namespace vmq
