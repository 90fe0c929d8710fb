// Forwarding-profile templates and validators of corvane3.
#pragma once

#include "../hal_brx_kvd.h"

extern "C" {

// Gives C-linkage access to the corvane3 forwarding-profile code: a setter works on a caller's ops
// table, a getter hands out the templates, four callbacks take a whole profile, and two validators
// take a template instead.
void hal_brx_corvane3_kvd_profile_ops_set(hal_brx_kvd_profile_ops *ops);
// The pointer is to non-const, so a caller can change the templates in place through it.
hal_brx_kvd_profile_template *hal_brx_corvane3_kvd_profile_templates_get(void);

// The backend is passed by pointer only, so its full definition is not needed here.
uint8_t hal_brx_corvane3_kvd_profile_init_callback(struct hal_brx_backend *backend,
                                                   hal_brx_kvd_profile *kvd_prof);
// Takes a type beside the profile, which the init, commit and validator callbacks do not.
uint8_t hal_brx_corvane3_kvd_profile_config_callback(struct hal_brx_backend *backend, uint32_t type,
                                                     hal_brx_kvd_profile *kvd_prof);
uint8_t hal_brx_corvane3_kvd_profile_commit_callback(struct hal_brx_backend *backend,
                                                     hal_brx_kvd_profile *kvd_prof);
uint8_t hal_brx_corvane3_kvd_profile_validator_callback(struct hal_brx_backend *backend,
                                                        hal_brx_kvd_profile *kvd_prof);
uint8_t hal_brx_corvane3_kvd_profile_value_validator(struct hal_brx_backend *backend,
                                                     hal_brx_kvd_profile_template *tmpl);
uint8_t hal_brx_corvane3_kvd_profile_percent_validator(struct hal_brx_backend *backend,
                                                       hal_brx_kvd_profile_template *tmpl);

} // extern "C"
