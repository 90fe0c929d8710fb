// NAT and reflexive-ACL printers.
#include "hal_brx_nat_print.h"

#include "core/hal_brx_backend.h"
#include "acl_apps/hal_brx_flx_nat_rule.h"
#include "acl_apps/hal_brx_rflx_rule.h"
#include "hal_brx_hw_acl_print.h"
#include "hal_brx_object_print.h"

namespace {

// Prints the NAT and reflexive-ACL state as two similar trees, each running from the entry through
// its configuration and rule databases to the data of single rules, with the flx part after them.
// A heading goes out at the given indent and its contents two or more columns deeper. The backend
// decides whether an entry is expanded at all, and it also supplies the rule counters while the
// dump runs, except for reflexive config rules. Rule tables are walked through one template,
// rule_db_print, and this struct carries output, indent and byte total into its callback.
struct rule_walk {
    zof_out *out;
    uint32_t indent;
    uint64_t *total;
};

// Prints every rule of a database at J with its entry printer; the header
// line comes only for a database that holds at least one rule.
template <class Rule, void (*Print)(const Rule *, zof_out *, uint32_t, uint64_t *)>
void rule_db_print(hash_table_t *rules, zof_out *out, uint32_t indent, uint64_t *total, const char *table_fmt)
{
    // A null table and an empty one look the same in the dump: nothing is printed here, and only
    // the heading the caller wrote before remains.
    if (!rules)
        return;
    const int count = hash_table_count(rules);
    if (count <= 0)
        return;
    // table_fmt is used as the format string itself, so it must contain exactly one %d, which
    // takes the rule count.
    hal_brx_print_line(out, indent, table_fmt, count);
    // The stored indent is the one for the rules. With a database printed at 6, the table heading
    // stands at 6 and each rule entry at 8.
    rule_walk w{out, indent + 2, total};
    hash_table_foreach(
        rules,
        [](void *value, void *arg) {
            auto *rw = static_cast<rule_walk *>(arg);
            // Print is a template argument, so the callback can call it without capturing
            // anything. The cast is unchecked: Rule must be the type the table really holds.
            Print(static_cast<const Rule *>(value), rw->out, rw->indent, rw->total);
            return 0;
        },
        &w);
}

// Reflexive config rules count no bytes: their entry printer takes no total.
void rflx_config_rule_entry(const hal_brx_rflx_config_rule *rule, zof_out *out, uint32_t indent, uint64_t *)
{
    // Gives the three-argument entry printer the four-argument shape that the template parameter
    // of rule_db_print demands.
    hal_brx_rflx_config_rule_entry_print(rule, out, indent);
}

// Takes loose values instead of a region struct, because NAT and reflexive regions are different
// types that print the same three lines. The heading is at indent and the values two columns
// deeper.
void region_lines(zof_out *out, uint32_t indent, const char *header, uint32_t start, uint32_t size, uint32_t id)
{
    hal_brx_print_line(out, indent, "%s -\n", header);
    hal_brx_print_line(out, indent + 2, "region-start-offset %d\n", static_cast<int>(start));
    hal_brx_print_line(out, indent + 2, "region-size %d\n", static_cast<int>(size));
    hal_brx_print_line(out, indent + 2, "region-id 0x%x\n", id);
}

uint32_t first_acl_id(const hal_brx_acl_id_list &list)
{
    // Both the count and the array are tested before the first id is read. An empty list yields
    // all ones, which the callers print as acl-id 0xffffffff; of a longer list only the first id
    // is shown.
    return list.count && list.ids ? list.ids[0] : 0xffffffffu;
}

} // namespace

extern "C" {

// ---- NAT -----------------------------------------------------------------------------

void hal_brx_nat_entry_print(const hal_brx_nat_entry *entry, uint8_t, zof_out *out, uint32_t indent,
                             uint64_t *total)
{
    if (!entry)
        return;
    // Counted before the state is checked, so an uninitialised entry still adds its size to the
    // total.
    if (total)
        *total += sizeof(*entry);
    const bool initialised = hal_brx_nat_initialised(hal_brx_backend_get()) != 0;
    hal_brx_print_line(out, indent, "nat-entry [%s] - \n", initialised ? "initialiased" : "uninitialised");
    // An uninitialised entry ends at its heading; its configuration, databases and flx part are
    // not read.
    if (!initialised)
        return;
    hal_brx_nat_config_print(&entry->config, out, indent + 2);
    // Only the databases receive the total. The config and flx parts are members of the entry and
    // so already within its sizeof, while the rules in the tables are separate records that count
    // themselves.
    hal_brx_nat_db_print(&entry->db, out, indent + 2, total);
    hal_brx_flx_nat_entry_print(&entry->flx, out, indent + 2);
}

// Prints the limits held in the NAT configuration. hal_brx_flx_nat_entry_print prints a pair with
// the same labels from its own config, so the heading above tells the two apart.
void hal_brx_nat_config_print(const hal_brx_nat_config *config, zof_out *out, uint32_t indent)
{
    if (!config)
        return;
    hal_brx_print_line(out, indent, "nat-config -\n");
    hal_brx_print_line(out, indent + 2, "nat-mode %d\n", static_cast<int>(config->nat_mode));
    hal_brx_print_line(out, indent + 2, "nat-rules-max %d\n", static_cast<int>(config->rules_max));
    hal_brx_print_line(out, indent + 2, "nat-config-rules-max %d\n", static_cast<int>(config->config_rules_max));
}

// Adds nothing for the db struct itself, which is a member of the entry counted above it; the
// total is only passed on to the two tables.
void hal_brx_nat_db_print(const hal_brx_nat_db *db, zof_out *out, uint32_t indent, uint64_t *total)
{
    if (!db)
        return;
    hal_brx_print_line(out, indent, "nat-db -\n");
    hal_brx_nat_rule_db_print(db->rule_db, out, indent + 2, total);
    hal_brx_nat_config_rule_db_print(db->config_rule_db, out, indent + 2, total);
}

// The heading is printed even when the table is null or empty, so a nat-rule-db line with nothing
// under it means there are no rules.
void hal_brx_nat_rule_db_print(hash_table_t *rules, zof_out *out, uint32_t indent, uint64_t *total)
{
    hal_brx_print_line(out, indent, "nat-rule-db -\n");
    rule_db_print<hal_brx_nat_rule, hal_brx_nat_rule_entry_print>(rules, out, indent + 2, total,
                                                                  "nat-rules-table [%d] -\n");
}

void hal_brx_nat_config_rule_db_print(hash_table_t *rules, zof_out *out, uint32_t indent, uint64_t *total)
{
    hal_brx_print_line(out, indent, "nat-config-rule-db -\n");
    // Both NAT tables have the same hash_table_t type, so passing the wrong one would compile and
    // its records would be misread. The record type named here has to match the table.
    rule_db_print<hal_brx_nat_config_rule, hal_brx_nat_config_rule_entry_print>(rules, out, indent + 2, total,
                                                                                "nat-config-rules-table [%d] -\n");
}

void hal_brx_nat_rule_entry_print(const hal_brx_nat_rule *rule, zof_out *out, uint32_t indent, uint64_t *total)
{
    if (!rule)
        return;
    // One sizeof covers the rule and its data part, which is embedded; the data printer below
    // therefore takes no total.
    if (total)
        *total += sizeof(*rule);
    hal_brx_print_line(out, indent, "nat-rule-entry -\n");
    hal_brx_print_line(out, indent + 2, "nat-rule-sw-id %d\n", static_cast<int>(rule->sw_id));
    hal_brx_nat_rule_data_print(&rule->data, out, indent + 2);
}

void hal_brx_nat_rule_data_print(const hal_brx_nat_rule_data *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    int64_t snat = 0;
    int64_t dnat = 0;
    // The counter lines come from this call, looked up by hw_id, and the cached-counter lines from
    // the record, so the two can differ within one dump. The call is made once per rule printed.
    hal_brx_flx_nat_rule_counter_get(hal_brx_backend_get(), data->hw_id, &snat, &dnat);
    const uint32_t j = indent + 2;
    hal_brx_print_line(out, indent, "nat-rule-data -\n");
    hal_brx_print_line(out, j, "nat-rule-aged %s\n", data->aged ? "yes" : "no");
    hal_brx_print_line(out, j, "nat-rule-position %d\n", static_cast<int>(data->position));
    hal_brx_print_line(out, j, "nat-rule-hw-id %d\n", data->hw_id);
    hal_brx_print_line(out, j, "snat-data -\n");
    // The cast makes the argument match %ld whatever type int64_t is on the platform.
    hal_brx_print_line(out, j + 2, "counter %ld\n", static_cast<long>(snat));
    hal_brx_print_line(out, j + 2, "cached-counter %ld\n", static_cast<long>(data->snat_cached));
    hal_brx_print_line(out, j, "dnat-data -\n");
    hal_brx_print_line(out, j + 2, "counter %ld\n", static_cast<long>(dnat));
    hal_brx_print_line(out, j + 2, "cached-counter %ld\n", static_cast<long>(data->dnat_cached));
}

void hal_brx_nat_config_rule_entry_print(const hal_brx_nat_config_rule *rule, zof_out *out, uint32_t indent,
                                         uint64_t *total)
{
    if (!rule)
        return;
    if (total)
        *total += sizeof(*rule);
    hal_brx_print_line(out, indent, "nat-config-rule-entry -\n");
    hal_brx_print_line(out, indent + 2, "nat-rule-sw-id %d\n", static_cast<int>(rule->sw_id));
    hal_brx_nat_config_rule_data_print(&rule->data, out, indent + 2);
}

// Shorter than the plain rule's data: there is no aged line and there are no cached counters. The
// two counters are set at indent + 4 without snat-data or dnat-data headings, so the direction is
// part of their label.
void hal_brx_nat_config_rule_data_print(const hal_brx_nat_config_rule_data *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    int64_t snat = 0;
    int64_t dnat = 0;
    // Config rules have their own counter getter. It takes the same kinds of arguments as the one
    // for plain rules, so the compiler would not notice a mix-up.
    hal_brx_flx_nat_config_rule_counter_get(hal_brx_backend_get(), data->hw_id, &snat, &dnat);
    hal_brx_print_line(out, indent, "nat-config-rule-data -\n");
    hal_brx_print_line(out, indent + 2, "nat-rule-position %d\n", static_cast<int>(data->position));
    hal_brx_print_line(out, indent + 2, "nat-rule-hw-id %d\n", data->hw_id);
    hal_brx_print_line(out, indent + 4, "snat-counter %ld\n", static_cast<long>(snat));
    hal_brx_print_line(out, indent + 4, "dnat-counter %ld\n", static_cast<long>(dnat));
}

// The limits stand at indent + 4 under their own config heading, and the data part follows at
// indent + 2 as a sibling of that heading.
void hal_brx_flx_nat_entry_print(const hal_brx_flx_nat_entry *entry, zof_out *out, uint32_t indent)
{
    if (!entry)
        return;
    hal_brx_print_line(out, indent, "nat-flx-entry -\n");
    hal_brx_print_line(out, indent + 2, "nat-flx-config -\n");
    hal_brx_print_line(out, indent + 4, "nat-rules-max %d\n", static_cast<int>(entry->config.rules_max));
    hal_brx_print_line(out, indent + 4, "nat-config-rules-max %d\n",
                       static_cast<int>(entry->config.config_rules_max));
    hal_brx_flx_nat_data_print(&entry->data, out, indent + 2);
}

// Source and destination NAT use the same ACL type, so one ACL printer serves both and the two
// wrappers differ only in the heading they put above it.
void hal_brx_flx_nat_data_print(const hal_brx_flx_nat_data *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    hal_brx_print_line(out, indent, "nat-flx-data -\n");
    hal_brx_flx_snat_data_print(&data->snat, out, indent + 2);
    hal_brx_flx_dnat_data_print(&data->dnat, out, indent + 2);
}

// The pointer is only passed on. A null one leaves the heading alone, because
// hal_brx_flx_nat_acl_print returns at once.
void hal_brx_flx_snat_data_print(const hal_brx_flx_nat_acl *acl, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "nat-flx-snat-data -\n");
    hal_brx_flx_nat_acl_print(acl, out, indent + 2);
}

void hal_brx_flx_dnat_data_print(const hal_brx_flx_nat_acl *acl, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "nat-flx-dnat-data -\n");
    hal_brx_flx_nat_acl_print(acl, out, indent + 2);
}

// Prints three regions whose own headings are identical, so the rule and config-rule regions each
// get a further heading and go two columns deeper. With an indent of 6, the ACL's lines and its
// first region heading are at 8, the rule region's heading is at 8, the region under it at 10 and
// that region's values at 12.
void hal_brx_flx_nat_acl_print(const hal_brx_flx_nat_acl *acl, zof_out *out, uint32_t indent)
{
    if (!acl)
        return;
    const uint32_t j = indent + 2;
    hal_brx_print_line(out, indent, "nat-flx-acl -\n");
    hal_brx_print_line(out, j, "acl-id 0x%x\n", first_acl_id(acl->nat_acl_id_list));
    hal_brx_hw_acl_direction_print(acl->direction, out, j);
    hal_brx_print_line(out, j, "acl-key-type 0x%x\n", acl->acl_key_type);
    hal_brx_hw_acl_key_width_print(acl->key_width, out, j);
    hal_brx_flx_nat_region_print(&acl->region, out, j);
    hal_brx_print_line(out, j, "nat-flx-rule-region -\n");
    hal_brx_flx_nat_region_print(&acl->rule_region, out, j + 2);
    hal_brx_print_line(out, j, "nat-flx-config-rule-region -\n");
    hal_brx_flx_nat_region_print(&acl->config_rule_region, out, j + 2);
}

// Unpacks the NAT region for region_lines; the id is taken from the nested region_group.
void hal_brx_flx_nat_region_print(const hal_brx_flx_nat_region *region, zof_out *out, uint32_t indent)
{
    if (!region)
        return;
    region_lines(out, indent, "nat-flx-acl-region", region->start_offset, region->size,
                 region->region_group.region_id);
}

// ---- reflexive ACLs ------------------------------------------------------------------

void hal_brx_rflx_entry_print(const hal_brx_rflx_entry *entry, uint8_t, zof_out *out, uint32_t indent,
                              uint64_t *total)
{
    if (!entry)
        return;
    // The state is asked of the backend and not read from the entry, and it decides whether
    // anything below the heading is printed.
    const bool initialised = hal_brx_rflx_initialised(hal_brx_backend_get()) != 0;
    hal_brx_print_line(out, indent, "rflx-entry [%s] - \n", initialised ? "initialiased" : "uninitialised");
    if (!initialised)
        return;
    hal_brx_rflx_config_print(&entry->config, out, indent + 2);
    // Of the three parts only the databases take the total, which ends up at the reflexive rules
    // they hold.
    hal_brx_rflx_db_print(&entry->db, out, indent + 2, total);
    hal_brx_flx_rflx_entry_print(&entry->flx, out, indent + 2);
}

void hal_brx_rflx_config_print(const hal_brx_rflx_config *config, zof_out *out, uint32_t indent)
{
    if (!config)
        return;
    hal_brx_print_line(out, indent, "rflx-config -\n");
    hal_brx_print_line(out, indent + 2, "rflx-rules-max %d\n", static_cast<int>(config->rules_max));
    hal_brx_print_line(out, indent + 2, "rflx-config-rules-max %d\n", static_cast<int>(config->config_rules_max));
}

void hal_brx_rflx_db_print(const hal_brx_rflx_db *db, zof_out *out, uint32_t indent, uint64_t *total)
{
    if (!db)
        return;
    hal_brx_print_line(out, indent, "rflx-db -\n");
    hal_brx_rflx_rule_db_print(db->rules, out, indent + 2, total);
    // Called without the total, so the config rules are printed but leave the byte count
    // unchanged.
    hal_brx_rflx_config_rule_db_print(db->config_rules, out, indent + 2);
}

// As with the NAT tables, the database heading comes first and unconditionally; the line with the
// count follows only when there are rules.
void hal_brx_rflx_rule_db_print(hash_table_t *rules, zof_out *out, uint32_t indent, uint64_t *total)
{
    hal_brx_print_line(out, indent, "rflx-rule-db -\n");
    rule_db_print<hal_brx_rflx_rule, hal_brx_rflx_rule_entry_print>(rules, out, indent + 2, total,
                                                                    "rflx-rules-table [%d] -\n");
}

void hal_brx_rflx_config_rule_db_print(hash_table_t *rules, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "rflx-config-rule-db -\n");
    // A null total is enough here because the adapter ignores that argument anyway.
    rule_db_print<hal_brx_rflx_config_rule, rflx_config_rule_entry>(rules, out, indent + 2, nullptr,
                                                                    "rflx-config-rules-table [%d] -\n");
}

void hal_brx_rflx_rule_entry_print(const hal_brx_rflx_rule *rule, zof_out *out, uint32_t indent, uint64_t *total)
{
    if (!rule)
        return;
    // Covers the rule and its embedded data, not what the hash table uses to store it.
    if (total)
        *total += sizeof(*rule);
    hal_brx_print_line(out, indent, "rflx-rule-entry -\n");
    hal_brx_print_line(out, indent + 2, "rflx-rule-sw-id %d\n", static_cast<int>(rule->sw_id));
    hal_brx_rflx_rule_data_print(&rule->data, out, indent + 2);
}

void hal_brx_rflx_rule_data_print(const hal_brx_rflx_rule_data *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    // This getter writes unsigned 64-bit values where the NAT getters write signed ones, so the
    // types here have to follow it.
    uint64_t ingress = 0;
    uint64_t egress = 0;
    // Fetched by hardware id for each rule printed. The ingress value goes under irflx-data and
    // the egress value under erflx-data, each next to the cached counter from the record.
    hal_brx_flx_rflx_rule_counter_get(hal_brx_backend_get(), static_cast<uint32_t>(data->hw_id), &ingress, &egress);
    const uint32_t j = indent + 2;
    hal_brx_print_line(out, indent, "rflx-rule-data -\n");
    hal_brx_print_line(out, j, "rflx-rule-aged %s\n", data->aged ? "yes" : "no");
    hal_brx_print_line(out, j, "rflx-rule-position %d\n", static_cast<int>(data->position));
    hal_brx_print_line(out, j, "rflx-rule-hw-id %d\n", data->hw_id);
    hal_brx_print_line(out, j, "irflx-data -\n");
    hal_brx_print_line(out, j + 2, "counter %ld\n", static_cast<long>(ingress));
    hal_brx_print_line(out, j + 2, "cached-counter %ld\n", static_cast<long>(data->irflx_cached_counter));
    hal_brx_print_line(out, j, "erflx-data -\n");
    hal_brx_print_line(out, j + 2, "counter %ld\n", static_cast<long>(egress));
    hal_brx_print_line(out, j + 2, "cached-counter %ld\n", static_cast<long>(data->erflx_cached_counter));
}

// Has no total parameter, so it cannot be given to rule_db_print directly and is reached through
// rflx_config_rule_entry.
void hal_brx_rflx_config_rule_entry_print(const hal_brx_rflx_config_rule *rule, zof_out *out, uint32_t indent)
{
    if (!rule)
        return;
    hal_brx_print_line(out, indent, "rflx-config-rule-entry -\n");
    hal_brx_print_line(out, indent + 2, "rflx-rule-sw-id %d\n", static_cast<int>(rule->sw_id));
    hal_brx_rflx_config_rule_data_print(&rule->data, out, indent + 2);
}

// Makes no backend call, unlike the NAT config-rule printer, but keeps that printer's layout, with
// the two counter lines at indent + 4.
void hal_brx_rflx_config_rule_data_print(const hal_brx_rflx_config_rule_data *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    hal_brx_print_line(out, indent, "rflx-config-rule-data -\n");
    hal_brx_print_line(out, indent + 2, "rflx-rule-position %d\n", static_cast<int>(data->position));
    hal_brx_print_line(out, indent + 2, "rflx-rule-hw-id %d\n", data->hw_id);
    // Config rules keep no counters of their own.
    hal_brx_print_line(out, indent + 4, "irflx-counter %ld\n", 0L);
    // The L suffix matters: the format reads a long, and a plain 0 would pass an int.
    hal_brx_print_line(out, indent + 4, "erflx-counter %ld\n", 0L);
}

// Laid out like the NAT flx entry: the limits at indent + 4 under a config heading, then the data
// part at indent + 2.
void hal_brx_flx_rflx_entry_print(const hal_brx_flx_rflx_entry *entry, zof_out *out, uint32_t indent)
{
    if (!entry)
        return;
    hal_brx_print_line(out, indent, "rflx-flx-entry -\n");
    hal_brx_print_line(out, indent + 2, "rflx-flx-config -\n");
    hal_brx_print_line(out, indent + 4, "rflx-rules-max %d\n", static_cast<int>(entry->config.rules_max));
    hal_brx_print_line(out, indent + 4, "rflx-config-rules-max %d\n",
                       static_cast<int>(entry->config.config_rules_max));
    hal_brx_flx_rflx_data_print(&entry->data, out, indent + 2);
}

void hal_brx_flx_rflx_data_print(const hal_brx_flx_rflx_data *data, zof_out *out, uint32_t indent)
{
    if (!data)
        return;
    hal_brx_print_line(out, indent, "rflx-flx-data -\n");
}

// Follows hal_brx_flx_nat_acl_print line for line, so the two dumps read alike, though the fields
// are named differently: key_handle is what appears as acl-key-type.
void hal_brx_flx_rflx_acl_print(const hal_brx_flx_rflx_acl *acl, zof_out *out, uint32_t indent)
{
    if (!acl)
        return;
    const uint32_t j = indent + 2;
    hal_brx_print_line(out, indent, "rflx-flx-acl -\n");
    hal_brx_print_line(out, j, "acl-id 0x%x\n", first_acl_id(acl->acl_ids));
    hal_brx_hw_acl_direction_print(acl->direction, out, j);
    hal_brx_print_line(out, j, "acl-key-type 0x%x\n", acl->key_handle);
    hal_brx_hw_acl_key_width_print(acl->key_width, out, j);
    hal_brx_flx_rflx_region_print(&acl->region, out, j);
    hal_brx_print_line(out, j, "rflx-flx-rule-region -\n");
    // The two rule regions go straight to region_lines with the same heading text that
    // hal_brx_flx_rflx_region_print uses, so all three regions look alike in the dump.
    region_lines(out, j + 2, "rflx-flx-acl-region", acl->rule_region.start_offset, acl->rule_region.size,
                 acl->rule_region.region_group.region_id);
    hal_brx_print_line(out, j, "rflx-flx-config-rule-region -\n");
    region_lines(out, j + 2, "rflx-flx-acl-region", acl->config_rule_region.start_offset,
                 acl->config_rule_region.size, acl->config_rule_region.region_group.region_id);
}

// Unpacks the region for region_lines, which adds the heading; a null region prints nothing.
void hal_brx_flx_rflx_region_print(const hal_brx_flx_rflx_region *region, zof_out *out, uint32_t indent)
{
    if (!region)
        return;
    region_lines(out, indent, "rflx-flx-acl-region", region->start_offset, region->size,
                 region->region_group.region_id);
}

} // extern "C"
