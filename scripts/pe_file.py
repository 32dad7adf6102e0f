"""A reader of 32-bit PE files (headers, sections, imports, resources), for
the checks of the shipped programs (tests/build/check_shipped_exe.py) and of
a release (scripts/release_check.py). Python standard library only."""
import struct

RT_VERSION = 16
RT_MANIFEST = 24
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, sections, _, _, _, opt_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        if magic != 0x10B:
            raise ValueError("optional header magic 0x%x is not PE32" % magic)
        self.dll_characteristics = struct.unpack_from("<H", data, opt + 70)[0]
        count = struct.unpack_from("<I", data, opt + 92)[0]
        self.directories = [struct.unpack_from("<II", data, opt + 96 + 8 * i)
                            for i in range(count)]
        self.sections = []
        base = opt + opt_size
        for i in range(sections):
            name, vsize, va, rsize, raw = struct.unpack_from("<8sIIII", data, base + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("ascii", "replace"),
                                  va, max(vsize, rsize), raw))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva):
        for _, va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("address 0x%x is in no section" % rva)

    def string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii", "replace")

    def imports(self):
        rva, _ = self.directory(1)
        names = []
        if rva == 0:
            return names
        at = self.offset(rva)
        while True:
            entry = struct.unpack_from("<IIIII", self.data, at)
            if entry == (0, 0, 0, 0, 0):
                return names
            names.append(self.string(entry[3]))
            at += 20

    def resource_types(self):
        rva, _ = self.directory(2)
        if rva == 0:
            return set()
        at = self.offset(rva)
        named, ids = struct.unpack_from("<HH", self.data, at + 12)
        types = set()
        for i in range(named + ids):
            name, _ = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
            if not name & 0x80000000:
                types.add(name)
        return types

    def time_date_stamp(self):
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        return struct.unpack_from("<I", self.data, pe + 8)[0]

    def resource_data(self, type_id):
        """The bytes of the first resource of that type (any name, any
        language), or None."""
        rva, _ = self.directory(2)
        if rva == 0:
            return None
        root = self.offset(rva)

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, at + 12)
            return [struct.unpack_from("<II", self.data, at + 16 + 8 * i)
                    for i in range(named + ids)]

        for name, target in entries(root):
            if name & 0x80000000 or name != type_id:
                continue
            at = target
            while at & 0x80000000:  # down the name and language levels
                first = entries(root + (at & 0x7FFFFFFF))
                if not first:
                    return None
                at = first[0][1]
            data_rva, size = struct.unpack_from("<II", self.data, root + at)
            start = self.offset(data_rva)
            return self.data[start:start + size]
        return None

    def fixed_versions(self):
        """(file version, product version) of the version resource, each as
        "a.b.c.d", or None without one."""
        data = self.resource_data(RT_VERSION)
        if data is None:
            return None
        at = data.find(struct.pack("<I", VS_FIXEDFILEINFO_SIGNATURE))
        if at < 0:
            return None
        fms, fls, pms, pls = struct.unpack_from("<IIII", data, at + 8)

        def text(ms, ls):
            return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        return text(fms, fls), text(pms, pls)
