/*
 * Reads the runs of fields that ship and weapon pages have in common straight into the caller's
 * structures. The file has no field tags, so the order and width of the reads are the format
 * itself: one read added, dropped or moved shifts whatever follows it in the page.
 */
#include "gamedata/manage/pagerecords.h"

void manage_ReadPhysicsPart(PhysicsInfo *p, CFILE *file) {
    p->mass = cfile_ReadFloat32(file);
    p->drag = cfile_ReadFloat32(file);
    p->angular_drag = cfile_ReadFloat32(file);
    p->flags = static_cast<uint32_t>(cfile_ReadInt32(file));
    p->max_thrust = cfile_ReadFloat32(file);
    p->max_torque = cfile_ReadFloat32(file);
    p->bounces_left = cfile_ReadInt32(file);
    // The page holds just the forward part of the velocity. The x and y parts keep what the caller
    // put there, so the structure should be cleared before this call, as the ship and weapon
    // readers do.
    p->velocity.z = cfile_ReadFloat32(file);
    p->angular_velocity.x = cfile_ReadFloat32(file);
    p->angular_velocity.y = cfile_ReadFloat32(file);
    p->angular_velocity.z = cfile_ReadFloat32(file);
    p->bob_amplitude = cfile_ReadFloat32(file);
    p->bob_rate = cfile_ReadFloat32(file);
    p->restitution = cfile_ReadFloat32(file);
    p->wall_death_cosine = cfile_ReadFloat32(file);
    p->max_bank_rate = cfile_ReadFloat32(file);
    p->bank_per_turn_rate = cfile_ReadFloat32(file);
}

void manage_ReadLightPart(LightInfo *l, CFILE *file) {
    l->light_distance = cfile_ReadFloat32(file);
    l->red_light1 = cfile_ReadFloat32(file);
    l->green_light1 = cfile_ReadFloat32(file);
    l->blue_light1 = cfile_ReadFloat32(file);
    l->time_interval = cfile_ReadFloat32(file);
    l->flicker_distance = cfile_ReadFloat32(file);
    l->directional_dot = cfile_ReadFloat32(file);
    l->red_light2 = cfile_ReadFloat32(file);
    l->green_light2 = cfile_ReadFloat32(file);
    l->blue_light2 = cfile_ReadFloat32(file);
    l->flags = cfile_ReadInt32(file);
    l->timebits = cfile_ReadInt32(file);
    // The cast keeps the byte unsigned: a stored 200 stays 200 and does not become -56.
    l->angle = static_cast<uint8_t>(cfile_ReadInt8(file));
    l->lighting_render_type = static_cast<uint8_t>(cfile_ReadInt8(file));
}

bool manage_ReadBatteryPart(BatteryDef *b, CFILE *file, int width) {
    b->energy_usage = cfile_ReadFloat32(file);
    b->ammo_usage = cfile_ReadFloat32(file);
    for (uint16_t &gun : b->gp_weapon_index)
        gun = static_cast<uint16_t>(cfile_ReadInt16(file));
    // The values of one firing step lie together in the file, 21 bytes a step, and are spread here
    // over parallel arrays. Unused steps are stored too, so the loop runs to the maximum and not
    // to num_masks, which comes later.
    for (int k = 0; k < MAX_WB_FIRING_MASKS; k++) {
        b->gp_fire_masks[k] = static_cast<uint8_t>(cfile_ReadInt8(file));
        b->gp_fire_wait[k] = cfile_ReadFloat32(file);
        b->anim_time[k] = cfile_ReadFloat32(file);
        b->anim_start_frame[k] = cfile_ReadFloat32(file);
        b->anim_fire_frame[k] = cfile_ReadFloat32(file);
        b->anim_end_frame[k] = cfile_ReadFloat32(file);
    }
    b->num_masks = static_cast<uint8_t>(cfile_ReadInt8(file));
    b->aiming_gp_index = static_cast<uint16_t>(cfile_ReadInt16(file));
    b->page_byte = static_cast<uint8_t>(cfile_ReadInt8(file));
    b->aiming_3d_dot = cfile_ReadFloat32(file);
    b->aiming_3d_dist = cfile_ReadFloat32(file);
    b->page_value = cfile_ReadFloat32(file);
    // The narrow form is sign-extended before it is stored: a byte of 0x81 becomes 0xFF81, while
    // 0x01 stays 0x0001.
    if (width == 1)
        b->flags = static_cast<uint16_t>(static_cast<int8_t>(cfile_ReadInt8(file)));
    else
        b->flags = static_cast<uint16_t>(cfile_ReadInt16(file));
    b->gp_quad_fire_mask = static_cast<uint8_t>(cfile_ReadInt8(file));
    // The count is checked after the last read and stays in the battery even when it is too large,
    // so a caller must drop the battery on false.
    return b->num_masks <= MAX_WB_FIRING_MASKS;
}
