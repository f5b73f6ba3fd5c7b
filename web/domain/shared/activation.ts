// What an activation batch does to a record's versions, for building its result without a read.

interface ActivatableVersion {
  versionStatus: string;
  activatedAt: string | null;
}

/**
 * The versions as an activation leaves them: `versionId` active since `now`, the one active
 * before it (`previous`) superseded, the others as they were.
 */
export function versionsAfterActivation<V extends ActivatableVersion>(
  versions: readonly V[],
  idOf: (version: V) => string,
  versionId: string,
  previous: string | null,
  now: string,
): V[] {
  return versions.map((version) => {
    if (idOf(version) === versionId)
      return { ...version, versionStatus: "active", activatedAt: now };
    if (previous !== null && idOf(version) === previous) {
      return { ...version, versionStatus: "superseded" };
    }
    return version;
  });
}
