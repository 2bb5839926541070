/*
 * Lists every file a run will read so that the driver can refuse an output path that matches one
 * of them. The list holds the READ input, the matrix files, the four mass tables under
 * KORVEL_DATA, the deck's data files and the loaded user libraries. It then walks the element
 * records to the END code, collecting material codes and the charges of layers that use fit files.
 * From these it adds a stopping-power spline name, plain and gzipped, for every projectile charge,
 * and a charge-exchange fit file for every projectile charge on each fit layer.
 */
#include "run/inputs.h"

#include <dlfcn.h>
#include <link.h>

#include <set>

#include "charge/exchange.h"
#include "core/elements.h"
#include "core/numbers.h"
#include "core/sizes.h"
#include "core/state.h"
#include "matter/stopping_data.h"
#include "reactions/mass.h"
#include "run/reader.h"
#include "run/userfunc.h"

namespace {

// The path the loader found a library under (a name without '/' is searched).
std::string loaded_path(const s_ext_function& f)
{
    // dlinfo's link map gives the path the loader actually opened, which can differ from a bare
    // name that was searched for. If there is no handle or no link-map name, the name as the deck
    // gave it is used.
    struct link_map* map = nullptr;
    if (f.handle != nullptr && dlinfo(f.handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
        map->l_name != nullptr && map->l_name[0] != 0)
        return map->l_name;
    return f.library;
}

}  // namespace

std::vector<RunInput> run_input_files()
{
    std::vector<RunInput> in;
    if (!opt.read_filename.empty()) in.push_back({"the READ input", opt.read_filename});
    // Entry 0 of c_mem is skipped, because matrix numbers start at 1.
    for (size_t k = 1; k < run.c_mem.size(); ++k)
        if (!run.c_mem[k].empty()) in.push_back({"the matrix file", run.c_mem[k]});
    for (const char* table : {mass_table_2012, mass_table_2003, mass_table_2003_shipped, mass_table_old})
        in.push_back({"the mass table", run.KORVEL_DATA + table});
    for (const std::string& name : deck_files) in.push_back({"a data file of the deck", name});
    // a function cut short by the end of the deck is loaded but not counted
    for (const s_ext_function& f : user_functions.p_ext_function)
        if (f.handle != nullptr) in.push_back({"the user library", loaded_path(f)});

    // materials by their code, and the layer charges of the fit files
    std::set<int> materials, fit_layers;
    // The walk stops at the END element, at the element limit or at the end of the record vector,
    // whichever comes first.
    for (int i = 1; i <= korvel_max_elements && i < static_cast<int>(run.i_data.size()); ++i) {
        const int code = run.i_data[i];
        if (code == E_END) break;
        const ElementRecord& s = run.d_data[i];
        switch (code) {
        // A gas drift keeps its material charge in slot 3, while the other layer kinds keep it in
        // slot 2.
        case E_GASDRIFT: materials.insert(trunc_int(s[3])); break;
        case E_MATTER:
            materials.insert(trunc_int(s[2]));
            // A negative flag in slot 21 for matter, or in slot 23 for a wedge, marks a layer
            // whose charge states come from fit files.
            if (s[21] < -0.5) fit_layers.insert(trunc_int(s[2]));
            break;
        case E_WEDGE:
            materials.insert(trunc_int(s[2]));
            if (s[23] < -0.5) fit_layers.insert(trunc_int(s[2]));
            break;
        case E_REACTION_TARGET:
        case E_TARGET:
        case E_STOP: materials.insert(trunc_int(s[2])); break;
        default: break;
        }
    }
    // The std::set removes duplicate codes and sorts them in ascending order, so each material
    // adds its spline names only once.
    for (int zt : materials) {
        // A code with no material name has no spline files and is skipped.
        if (dreva_material_name(zt) == nullptr) continue;
        for (int z = 1; z <= matter_max_z; ++z)
            for (bool gz : {false, true})
                for (const std::string& name :
                     dreva_file_names(gz ? run.KORVEL_SPLINES_GZ : run.KORVEL_SPLINES, z, zt, gz))
                    in.push_back({"a stopping-power spline file", name});
    }
    for (int zt : fit_layers)
        for (int zp = 1; zp <= matter_max_z; ++zp)
            in.push_back({"a charge-exchange fit file", run.KORVEL_DATA + xfit_file_name(zp, zt)});
    return in;
}
