// Run-wide state of subsystem 1: the element list and the run tables owned by
// the run driver, and the options written by the deck reader.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------- sizes
constexpr int korvel_max_elements = 1500;   // element positions 1 .. 1500
constexpr int korvel_slots = 81;            // record slots 0 .. 80 (0 unused)
constexpr int korvel_max_matrices = 800;    // matrix-file name slots
constexpr int korvel_max_fragments = 500;   // fragment table 0 .. 500
constexpr int korvel_store_rows = 20;       // saves per ray in the save store
constexpr int korvel_max_points = 499;      // expected-value points

// ---------------------------------------------------------------- ray vector
// d_teilchen[0..14], index 0 unused.
using Ray = std::array<double, 15>;
enum RayEntry {
    R_X = 1,       // cm
    R_A = 2,       // mrad
    R_Y = 3,       // cm
    R_B = 4,       // mrad
    R_E = 5,       // MeV/u
    R_T = 6,       // us
    R_MASS = 7,    // u
    R_Z = 8,       // nuclear charge
    R_EL = 9,      // electrons (q = z - electrons)
    R_W = 10,      // weight
    R_RANGE = 11,  // mg/cm2
    R_TOF = 12,    // us
    R_DE = 13,     // MeV
    R_BRHO = 14    // Tm
};

// Element type codes.
enum ElementCode {
    E_END = 1, E_BEAM = 2, E_DRIFT = 3, E_COLL = 4, E_SHIFT = 5, E_MATRIX = 6,
    E_SAVE = 7, E_READ = 8, E_GASDRIFT = 9, E_REACTION_TARGET = 10, E_TARGET = 11,
    E_WEDGE = 12, E_FRAGMENTS = 13, E_BRSLIT = 14, E_EXPECT = 15, E_HBOOK = 16,
    E_STOP = 17, E_RESET = 18, E_RAND = 19, E_MATTER = 20, E_TABLE = 21,
    E_PRIMARY = 23, E_CHARGE = 24, E_LOOP = 26, E_ENDLOOP = 27, E_USER = 28,
    E_DECAY = 29, E_COOLER = 30, E_EQUILIBRIUM = 31
};

using ElementRecord = std::array<double, korvel_slots>;
using ElementData = std::vector<ElementRecord>;   // d_data[0..1500]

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
