// Run-wide state: the element list and the run tables owned by the run
// driver, and the options written by the deck reader.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/elements.h"
#include "core/sizes.h"

// Summary-table definition: rows 1 and 2 (mass and nuclear charge) are set
// by the first set-up pass, rows 3 .. i_tabsize hold the deck's columns;
// element [1] is the expected-value point, [2] the quantity code
// (100 * kind + quantity).
struct TableDef {
    int i_tabsize = 0;
    std::vector<std::array<int, 3>> i_tabdata;  // rows 0 .. i_tabsize
};

// ---------------------------------------------------------------- run tables
struct RunTables {
    // element list
    std::vector<int> i_data;            // type code per position, 1 = end
    ElementData d_data;                 // records
    std::vector<std::string> c_mem;     // matrix-file name slots 0..800
    std::string c_mafile;               // matrix directory prefix
    std::string c_header;               // deck title

    // fragment table
    std::vector<double> d_a_all, d_e1_all, d_e2_all, d_v_gs;
    std::vector<int> i_z_all;

    std::unique_ptr<TableDef> p_table;  // none: the deck defines no table

    // set-up results
    long l_beam = 10000000;
    double d_ab = 0.0;
    int i_zb = 0;
    double d_af0 = 0.0;
    int i_zf0 = 0;
    int i_turnm = 0, i_spalt = 0, i_primturn = 0, i_primcharge = 0;
    int i_tabewlen = 0, i_tabpllen = 0;
    int i_umladmax = 0, i_chargemax = 1, i_ewmax = 0;
    int i_fraglist = 0, i_fmax = 0, i_fstart = 1;
    int i_primmode = 0;
    double d_ebeam = 0.0, d_dt = 0.0, d_at = 0.0;
    int i_zt = 0;

    // collimators: counts 0..i_collimator_max over the whole run
    int i_collimator_max = 0;
    std::vector<long> i_collimator_num;

    // expected-value point names (1..499) and positions
    std::vector<std::string> erwa_name;
    std::vector<double> d_sleng;
    std::vector<int> i_ewumlad;

    // output files
    std::string base_name;
    FILE* listing = nullptr;            // ".out"
    bool listing_kept = false;          // opened without emptying it: the inputs are not yet known
    // Called by korvel_abort before the process ends (the entry point sets it
    // while a run is going): closes the run's files.
    void (*on_abort)(int ret) = nullptr;

    // data directories, each ending in '/'
    std::string KORVEL_DATA, KORVEL_SPLINES, KORVEL_SPLINES_GZ;

    double d_pi = 3.141592653589793;

    // per-fragment values handed to handlers
    int i_fragment = 0;
    double d_af = 0.0, d_e1 = 0.0, d_e2 = 0.0;
    int i_zf = 0;

    void allocate();                    // sizes and clears every table
};
extern RunTables run;

// ---------------------------------------------------------------- deck options
struct DeckOptions {
    int korvel_mode = 1;
    int b_error = 0;          // set-up flag: a fatal deck or set-up error
    int b_check = 0;          // debug switch
    int b_listmode = 0;       // list-mode output selector
    int b_print_collimator = 0;
    int b_list = 0;           // dump the element list after reading
    int b_print_matrix = 0;
    int dreva_compress = 1;   // 1: gzip-compressed spline files
    int dreva_table = 1;
    int EPAX_version = 1;
    double EPAX_normalization = 1.0;
    double EPAX_proton_param = 2.0;
    double EPAX_neutron_param = 1.5;
    int hbook_histogram_num = 0;
    int ntuple_num = 0;

    // READ input
    std::string read_filename;
    int read_file_format = 0, read_file_isave = 0, read_file_fragment = 0;

    // VANTO list-mode parameters: offsets [0..9], scales [10..19]
    std::array<double, 20> vanto_parameter{0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::string vanto_filename;
};
extern DeckOptions opt;
