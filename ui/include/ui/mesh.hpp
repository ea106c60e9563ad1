#pragma once
// Triangle meshes for renderers that draw them (the GPU kind). The software renderer draws none:
// widgets ask `Renderer::kind()` and draw canvas geometry there instead.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <ui/geometry.hpp>

namespace ui {

// A position with its straight-alpha colour.
struct MeshVertex {
    float x = 0.0F;
    float y = 0.0F;
    float r = 0.0F;
    float g = 0.0F;
    float b = 0.0F;
    float a = 1.0F;

    friend constexpr bool operator==(const MeshVertex&, const MeshVertex&) = default;
};

// Triangles of `vertices`, three indices each, drawn untransformed inside `clip`.
struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    Rectangle clip;
};

// What a renderer keeps uploaded: the same id with a higher version replaces its buffers.
struct MeshCache {
    std::shared_ptr<const std::vector<Mesh>> meshes;
    std::uint64_t id = 0;
    std::uint64_t version = 0;
};

// A fresh mesh-cache id, unique within the process.
std::uint64_t next_mesh_cache_id();

}  // namespace ui
