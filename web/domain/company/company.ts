/** The owner's one company; the root every other record belongs to. */
export interface Company {
  companyId: string;
  name: string;
  ownerDisplayName: string;
  description: string | null;
  createdAt: string;
  updatedAt: string;
  schemaVersion: number;
}

export interface CreateCompanyInput {
  name: string;
  ownerDisplayName: string;
  description?: string | null;
}

export interface UpdateCompanyInput {
  companyId: string;
  name: string;
  ownerDisplayName: string;
  description?: string | null;
}
