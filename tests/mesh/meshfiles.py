"""Mesh and skeleton files written and read with struct alone, straight from
the file format's tables: an independent check of the C++ readers and of
kiln-mesh's writer."""
import struct

MESH_VERSION = "[MeshSerializer_v1.41]"
SKELETON_VERSION = "[Serializer_v1.10]"
TYPE_SIZES = [4, 8, 12, 16, 4, 2, 4, 6, 8, 4, 4, 4]


def chunk(cid, content=b""):
    return struct.pack("<HI", cid, 6 + len(content)) + content


def string(s):
    return s.encode() + b"\n"


def header(version):
    return struct.pack("<H", 0x1000) + string(version)


def element(source, etype, semantic, offset, index=0):
    return chunk(0x5110, struct.pack("<5H", source, etype, semantic, offset, index))


def vertex_buffer(source, vertex_size, data):
    return chunk(0x5200, struct.pack("<HH", source, vertex_size) + chunk(0x5210, data))


def geometry(count, elements, buffers):
    """elements: [(source, type, semantic, offset, index)], buffers: [(source, size, bytes)]"""
    body = struct.pack("<I", count)
    body += chunk(0x5100, b"".join(element(*e) for e in elements))
    body += b"".join(vertex_buffer(*b) for b in buffers)
    return chunk(0x5000, body)


def submesh(indices, geometry_chunk, after=b"", material="mat", idx32=False):
    body = string(material) + struct.pack("<BIB", 0, len(indices), 1 if idx32 else 0)
    body += struct.pack("<%dH" % len(indices), *indices)
    return chunk(0x4000, body + geometry_chunk + after)


def assignment(vertex, bone, weight):
    return chunk(0x4100, struct.pack("<IHf", vertex, bone, weight))


def mesh_file(children, version=MESH_VERSION):
    return header(version) + chunk(0x3000, b"\x00" + children)


def positions(points):
    return b"".join(struct.pack("<3f", *p) for p in points)


def bone(handle, position=(0, 0, 0), orientation=(0, 0, 0, 1), scale=(1, 1, 1)):
    return chunk(0x2000, struct.pack("<H10f", handle, *position, *orientation, *scale))


def animation(name, length, tracks):
    """tracks: [(bone, [(time, rot4, trans3, scale3)])]"""
    body = string(name) + struct.pack("<f", length)
    for handle, keys in tracks:
        tb = struct.pack("<H", handle)
        for t, r, tr, s in keys:
            tb += chunk(0x4110, struct.pack("<11f", t, *r, *tr, *s))
        body += chunk(0x4100, tb)
    return chunk(0x4000, body)


def skeleton_file(children, version=SKELETON_VERSION):
    return header(version) + children


# ---------------------------------------------------------------- reading


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError("truncated at %d" % self.pos)
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values

    def string(self):
        end = self.data.index(b"\n", self.pos)
        s = self.data[self.pos:end].decode()
        self.pos = end + 1
        return s

    def chunk_header(self):
        cid, length = self.take("<HI")
        return cid, self.pos - 6 + length


def read_mesh(data):
    """The file's structure as plain values (no merging)."""
    r = Reader(data)
    assert r.take("<H")[0] == 0x1000
    out = {"version": r.string(), "subMeshes": [], "extra": [], "skeleton": None}
    cid, mesh_end = r.chunk_header()
    assert cid == 0x3000, hex(cid)
    out["animated"] = r.take("<B")[0]
    while r.pos < mesh_end:
        cid, end = r.chunk_header()
        if cid == 0x4000:
            sub = {"material": r.string()}
            sub["shared"], count, sub["idx32"] = r.take("<BIB")
            sub["indices"] = list(r.take("<%d%s" % (count, "I" if sub["idx32"] else "H")))
            sub["elements"], sub["buffers"], sub["assignments"], sub["extra"] = [], {}, [], []
            while r.pos < end:
                sid, send = r.chunk_header()
                if sid == 0x5000:
                    sub["vertexCount"] = r.take("<I")[0]
                    while r.pos < send:
                        gid, gend = r.chunk_header()
                        if gid == 0x5100:
                            while r.pos < gend:
                                eid, eend = r.chunk_header()
                                assert eid == 0x5110
                                sub["elements"].append(r.take("<5H"))
                                r.pos = eend
                        elif gid == 0x5200:
                            source, size = r.take("<HH")
                            did, dend = r.chunk_header()
                            assert did == 0x5210 and dend == gend
                            sub["buffers"][source] = (size, r.data[r.pos:dend])
                        r.pos = gend
                elif sid == 0x4100:
                    sub["assignments"].append(r.take("<IHf"))
                else:
                    sub["extra"].append((sid, r.data[r.pos:send]))
                r.pos = send
            out["subMeshes"].append(sub)
        elif cid == 0x6000:
            out["skeleton"] = r.string()
        else:
            out["extra"].append((cid, r.data[r.pos:end]))
        r.pos = end
    assert r.pos == len(data), "bytes after the mesh chunk"
    return out


def read_skeleton(data):
    r = Reader(data)
    assert r.take("<H")[0] == 0x1000
    out = {"version": r.string(), "bones": [], "animations": [], "extra": []}
    while r.pos < len(data):
        cid, end = r.chunk_header()
        if cid == 0x2000:
            v = r.take("<H10f")
            out["bones"].append({"handle": v[0], "position": v[1:4], "orientation": v[4:8], "scale": v[8:11]})
        elif cid == 0x4000:
            anim = {"name": r.string(), "length": r.take("<f")[0], "tracks": []}
            while r.pos < end:
                tid, tend = r.chunk_header()
                assert tid == 0x4100
                track = {"bone": r.take("<H")[0], "keys": []}
                while r.pos < tend:
                    kid, kend = r.chunk_header()
                    assert kid == 0x4110 and kend - r.pos == 44
                    v = r.take("<11f")
                    track["keys"].append({"time": v[0], "rotation": v[1:5], "translation": v[5:8], "scale": v[8:11]})
                anim["tracks"].append(track)
            out["animations"].append(anim)
        else:
            out["extra"].append((cid, r.data[r.pos:end]))
        r.pos = end
    return out
